// The fonts of a client as rows: the sample text in large letters (in the interface's own
// font, as font files are not loaded), the name, the format and a remove button.
import type { Asset } from '../../lib/types';

interface FontListProps {
  fonts: Asset[];
  sample: string;
  onRemove: (id: string) => void;
}

export function FontList({ fonts, sample, onRemove }: FontListProps) {
  return (
    <div className="font-list">
      {fonts.map((f) => (
        <div key={f.id} className="card font-row" role="group" aria-label={f.name}>
          <div className="font-row-main">
            <div className="font-sample">{sample}</div>
            <div className="font-meta">
              <span className="font-name" dir="auto" title={f.name}>{f.name}</span>
              <span className="format-badge">{f.format}</span>
            </div>
          </div>
          <button type="button" className="btn-danger" onClick={() => onRemove(f.id)}>
            Entfernen
          </button>
        </div>
      ))}
    </div>
  );
}
