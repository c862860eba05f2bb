// The fixed layer of three slowly drifting accent glows behind everything. The drift is a
// paused CSS animation whose clock this component sets a few times a second: a glow moves
// a few pixels at a step, which its soft edge hides, and the window is redrawn at that rate
// instead of at every frame. The clock stands still while the page is hidden and is never
// started when the user asks for reduced motion (the stylesheet then drops the drift).
import { useEffect, useRef } from 'react';

const GLOW_TICK_MS = 500;

const REDUCED_MOTION = '(prefers-reduced-motion: reduce)';

function setClock(layer: HTMLElement): void {
  layer.style.setProperty('--glow-clock', `${(performance.now() / 1000).toFixed(2)}s`);
}

export function GlowLayer() {
  const ref = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const layer = ref.current;
    if (!layer) return;
    const motion = typeof window.matchMedia === 'function' ? window.matchMedia(REDUCED_MOTION) : null;
    let timer: ReturnType<typeof setInterval> | null = null;

    const stop = () => {
      if (timer !== null) clearInterval(timer);
      timer = null;
    };
    const update = () => {
      const run = document.visibilityState !== 'hidden' && !motion?.matches;
      if (!run) return stop();
      if (timer !== null) return;
      setClock(layer);
      timer = setInterval(() => setClock(layer), GLOW_TICK_MS);
    };

    update();
    document.addEventListener('visibilitychange', update);
    motion?.addEventListener?.('change', update);
    return () => {
      stop();
      document.removeEventListener('visibilitychange', update);
      motion?.removeEventListener?.('change', update);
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
