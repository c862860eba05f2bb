// The client overview tab: the notes and the first eight colours of the palette.
import { colorStyle } from '../../lib/colors';
import type { Client, ColorGroup } from '../../lib/types';

const PALETTE_PREVIEW = 8;

export function OverviewTab({ client, groups }: { client: Client; groups: ColorGroup[] }) {
  const colors = groups.flatMap((g) => g.colors).slice(0, PALETTE_PREVIEW);
  return (
    <div className="overview-tab">
      <section className="card overview-notes" aria-label="Notes">
        <div className="card-title">Notes</div>
        <p className="notes-text" dir="auto">{client.notes || 'No notes for this client yet.'}</p>
      </section>
      <section className="card overview-palette" aria-label="Brand palette">
        <div className="card-title">Brand palette</div>
        {colors.length === 0 ? (
          <p className="muted">Noch keine Farben — leg im Colors-Tab eine an.</p>
        ) : (
          <div className="palette-strip">
            {colors.map((c) => (
              <span key={c.id} className="palette-swatch" title={c.name} style={colorStyle(c.hex, 'var(--surface-3)')} />
            ))}
          </div>
        )}
      </section>
    </div>
  );
}
