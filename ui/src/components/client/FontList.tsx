// The fonts of a client as rows: the sample text in large letters (in the interface's own
// font, as font files are not loaded), the name, the format and a remove button. Only the
// rows in view are drawn.
import type { Asset } from '../../lib/types';
import { VirtualGrid } from '../common/VirtualGrid';

// A row's height as drawn: the 32 px sample, the name line, inside the card's padding.
const ROW_HEIGHT = 108;
const fontKey = (f: Asset) => f.id;

interface FontListProps {
  fonts: Asset[];
  sample: string;
  onRemove: (id: string) => void;
  scrollParent: HTMLElement | null;
}

export function FontList({ fonts, sample, onRemove, scrollParent }: FontListProps) {
  return (
    <VirtualGrid
      items={fonts}
      itemKey={fontKey}
      label="Fonts"
      className="font-list"
      gap={13}
      estimateRow={ROW_HEIGHT}
      scrollParent={scrollParent}
      renderItem={(f) => (
        <div className="card font-row" role="group" aria-label={f.name}>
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
      )}
    />
  );
}
