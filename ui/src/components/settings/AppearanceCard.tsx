// Theme switch and accent swatches; both take effect at once and are stored natively.
import { capitalize } from '../../lib/format';
import type { Accent, Theme } from '../../lib/types';
import { useAppStore } from '../../store/appStore';

const THEMES: Theme[] = ['auto', 'light', 'dark'];
const ACCENTS: { name: Accent; from: string; to: string }[] = [
  { name: 'lavender', from: '#8f7bf0', to: '#7a64e8' },
  { name: 'violet', from: '#8a57e6', to: '#7340d6' },
  { name: 'indigo', from: '#6f73e8', to: '#565ad9' },
];

export function AppearanceCard() {
  const theme = useAppStore((s) => s.theme);
  const accent = useAppStore((s) => s.accent);
  const setTheme = useAppStore((s) => s.setTheme);
  const setAccent = useAppStore((s) => s.setAccent);
  return (
    <section className="card settings-card" aria-label="Appearance">
      <div className="card-title">Appearance</div>
      <div className="card-line">Auto follows your macOS system setting.</div>
      <div className="segmented" role="group" aria-label="Theme">
        {THEMES.map((t) => (
          <button
            key={t}
            type="button"
            className={`segment${theme === t ? ' active' : ''}`}
            aria-pressed={theme === t}
            onClick={() => setTheme(t)}
          >
            {capitalize(t)}
          </button>
        ))}
      </div>
      <div className="field-label">Accent color</div>
      <div className="accent-swatches">
        {ACCENTS.map((a) => (
          <button
            key={a.name}
            type="button"
            title={a.name}
            aria-label={a.name}
            aria-pressed={accent === a.name}
            className={`accent-swatch${accent === a.name ? ' selected' : ''}`}
            style={{ background: `linear-gradient(140deg, ${a.from}, ${a.to})` }}
            onClick={() => setAccent(a.name)}
          />
        ))}
      </div>
    </section>
  );
}
