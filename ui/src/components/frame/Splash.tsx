// The start-up cover: shown ("in") from the first display, fading ("out") at the hold time,
// removed ("gone") 280 ms later, when onDone is called once. The schedule counts from the
// first display, however often the parent redraws in between.
import { useEffect, useRef, useState } from 'react';
import { Icon } from '../common/Icon';
import { GlowLayer } from './GlowLayer';

export const SPLASH_HOLD_MS = 1100;
export const SPLASH_FADE_MS = 280;

type Phase = 'in' | 'out' | 'gone';

export function Splash({ holdMs = SPLASH_HOLD_MS, onDone }: { holdMs?: number; onDone: () => void }) {
  const [phase, setPhase] = useState<Phase>('in');
  const startedAt = useRef<number | null>(null);
  if (startedAt.current === null) startedAt.current = Date.now();
  const onDoneRef = useRef(onDone);
  onDoneRef.current = onDone;
  const doneCalled = useRef(false);

  useEffect(() => {
    const elapsed = Date.now() - (startedAt.current ?? Date.now());
    const out = setTimeout(() => setPhase('out'), Math.max(0, holdMs - elapsed));
    const gone = setTimeout(() => {
      setPhase('gone');
      if (!doneCalled.current) {
        doneCalled.current = true;
        onDoneRef.current();
      }
    }, Math.max(0, holdMs + SPLASH_FADE_MS - elapsed));
    return () => {
      clearTimeout(out);
      clearTimeout(gone);
    };
  }, [holdMs]);

  if (phase === 'gone') return null;
  return (
    <div className={`splash splash-${phase}`} data-phase={phase} aria-busy="true">
      <div className="splash-drag" data-drag-region="" />
      <GlowLayer />
      <div className="splash-column">
        <div className="splash-mark">
          <Icon name="shield" size={48} />
        </div>
        <div className="splash-title">Velmora</div>
        <div className="splash-line">Lädt deine Bibliothek…</div>
        <div className="splash-track">
          <div className="splash-shimmer" />
        </div>
      </div>
    </div>
  );
}
