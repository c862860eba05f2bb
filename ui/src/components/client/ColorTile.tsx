// One palette colour: swatch with group name and delete button, name, hex and the three
// copy buttons.
import { colorStyle } from '../../lib/colors';
import { colorText, type CopyFormat } from '../../lib/format';
import type { Color } from '../../lib/types';

const FORMATS: CopyFormat[] = ['HEX', 'RGB', 'HSL'];

interface ColorTileProps {
  color: Color;
  group: string;
  onCopy: (text: string) => void;
  onDelete: (id: string) => void;
}

export function ColorTile({ color, group, onCopy, onDelete }: ColorTileProps) {
  return (
    <div className="color-tile" role="group" aria-label={color.name}>
      <div className="color-swatch" style={colorStyle(color.hex, 'var(--surface-3)')}>
        <span className="color-group" dir="auto">{group}</span>
        <button
          type="button"
          className="tile-delete"
          title="Löschen"
          aria-label="Löschen"
          onClick={() => onDelete(color.id)}
        >
          ×
        </button>
      </div>
      <div className="color-name" dir="auto" title={color.name}>{color.name}</div>
      <div className="color-hex mono">{color.hex}</div>
      <div className="copy-buttons">
        {FORMATS.map((f) => (
          <button key={f} type="button" className="copy-button" onClick={() => onCopy(colorText(color, f))}>
            {f}
          </button>
        ))}
      </div>
    </div>
  );
}
