// The fixed layer of three slowly drifting accent glows behind everything. The drift is a
// paused CSS animation whose clock this component sets a few times a second: a glow moves
// a few pixels at a step, which its soft edge hides, and the window is redrawn at that rate
// instead of at every frame. The drift follows the user: it runs while they work in the
// window and stops a few seconds after their last input, so an untouched window, also the
// one just started, is not redrawn at all. It also stands still while the page is hidden and never starts when the
// user asks for reduced motion (the stylesheet then drops the drift), and while a layer
// covers the window: under the palette's or a dialog's dimmed, blurred backdrop a drifting
// glow would only make the blur be drawn anew at every step. The clock counts only the time
// it ran, so a glow resumes where it stopped instead of jumping.
import { useEffect, useRef } from 'react';
import { layerOpen } from '../../lib/useModalFocus';

const GLOW_TICK_MS = 500;
const GLOW_IDLE_MS = 5000;
const INPUT_EVENTS = ['pointermove', 'pointerdown', 'keydown', 'wheel'] as const;

const REDUCED_MOTION = '(prefers-reduced-motion: reduce)';

export function GlowLayer() {
  const ref = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const layer = ref.current;
    if (!layer) return;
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
      layer.style.setProperty('--glow-clock', `${(clockMs / 1000).toFixed(2)}s`);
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
