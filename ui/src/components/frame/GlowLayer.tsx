// The fixed layer of three slowly drifting accent glows behind everything. The drift is
// worked out here, a few times a second, and set as each glow's transform: a glow moves a
// few pixels at a step, which its soft edge hides, and the window is redrawn at that rate
// instead of at every frame. Being no animation, the glows are painted with the page behind
// them rather than each held in a compositing layer of its own, which cost the renderer
// some 25 MiB. The drift follows the user: it runs while they work in the window and stops
// a few seconds after their last input, so an untouched window, also the one just started,
// is not redrawn at all. It also stands still while the page is hidden, never starts when
// the user asks for reduced motion, and rests while a layer covers the window: under the
// palette's or a dialog's dimmed, blurred backdrop a drifting glow would only make the blur
// be drawn anew at every step. The clock counts only the time it ran, so a glow resumes
// where it stopped instead of jumping.
import { useEffect, useRef } from 'react';
import { layerOpen } from '../../lib/useModalFocus';

const GLOW_TICK_MS = 500;
const GLOW_IDLE_MS = 5000;
const INPUT_EVENTS = ['pointermove', 'pointerdown', 'keydown', 'wheel'] as const;

const REDUCED_MOTION = '(prefers-reduced-motion: reduce)';

/** A drift: at the half of its period the glow is moved by x, y px and scaled to `scale`. */
interface Drift {
  x: number;
  y: number;
  scale: number;
}
const DRIFT_1: Drift = { x: 40, y: 30, scale: 1.12 };
const DRIFT_2: Drift = { x: -46, y: 38, scale: 1.08 };
/** g1, g2 and g3, in the layer's order: their drift and its period in seconds. */
const GLOWS: { drift: Drift; periodS: number }[] = [
  { drift: DRIFT_1, periodS: 21 },
  { drift: DRIFT_2, periodS: 25 },
  { drift: DRIFT_1, periodS: 29 },
];

/** The stylesheet's ease-in-out, cubic-bezier(.42, 0, .58, 1): the progress at time share t. */
export function easeInOut(t: number): number {
  // The curve's x(u) rises with u, so u is found by halving; y(u) is then 3u² − 2u³.
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 24; i++) {
    const u = (lo + hi) / 2;
    const x = 3 * (1 - u) * (1 - u) * u * 0.42 + 3 * (1 - u) * u * u * 0.58 + u * u * u;
    if (x < t) lo = u;
    else hi = u;
  }
  const u = (lo + hi) / 2;
  return 3 * u * u - 2 * u * u * u;
}

/**
 * The transform of a glow `clockS` seconds into its drift: out to the drift's full move at the
 * half of the period and back, easing in and out on each way.
 */
export function driftTransform(drift: Drift, periodS: number, clockS: number): string {
  const phase = (clockS / periodS) % 1;
  const k = phase < 0.5 ? easeInOut(phase * 2) : 1 - easeInOut(phase * 2 - 1);
  const round = (v: number, digits: number) => Number(v.toFixed(digits));
  return `translate(${round(drift.x * k, 1)}px, ${round(drift.y * k, 1)}px) scale(${round(1 + (drift.scale - 1) * k, 4)})`;
}

export function GlowLayer() {
  const ref = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const layer = ref.current;
    if (!layer) return;
    const glows = Array.from(layer.children) as HTMLElement[];
    const motion = typeof window.matchMedia === 'function' ? window.matchMedia(REDUCED_MOTION) : null;
    let timer: ReturnType<typeof setInterval> | null = null;
    let clockMs = 0;
    let lastInput = -Infinity; // still until the user's first input: the start stays light

    const idle = () => Date.now() - lastInput >= GLOW_IDLE_MS;
    const stop = () => {
      if (timer !== null) clearInterval(timer);
      timer = null;
    };
    const tick = () => {
      if (idle() || layerOpen()) return stop();
      clockMs += GLOW_TICK_MS;
      glows.forEach((glow, i) => {
        const { drift, periodS } = GLOWS[i];
        glow.style.setProperty('transform', driftTransform(drift, periodS, clockMs / 1000));
      });
    };
    const update = () => {
      const run = document.visibilityState !== 'hidden' && !motion?.matches && !idle() && !layerOpen();
      if (!run) return stop();
      if (timer === null) timer = setInterval(tick, GLOW_TICK_MS);
    };
    const onInput = () => {
      lastInput = Date.now();
      if (timer === null) update();
    };

    update();
    document.addEventListener('visibilitychange', update);
    motion?.addEventListener?.('change', update);
    for (const name of INPUT_EVENTS) window.addEventListener(name, onInput, { capture: true, passive: true });
    return () => {
      stop();
      document.removeEventListener('visibilitychange', update);
      motion?.removeEventListener?.('change', update);
      for (const name of INPUT_EVENTS) window.removeEventListener(name, onInput, { capture: true });
    };
  }, []);

  return (
    <div className="glow-layer" ref={ref} aria-hidden="true">
      <div className="g1" />
      <div className="g2" />
      <div className="g3" />
    </div>
  );
}
