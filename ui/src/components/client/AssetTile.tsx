// One logo or icon: draggable (carrying its preview address when it has one), its format
// in large letters, its name, and a delete button.
import type { Asset } from '../../lib/types';

interface AssetTileProps {
  asset: Asset;
  compact: boolean;
  onDelete: (id: string) => void;
}

export function AssetTile({ asset, compact, onDelete }: AssetTileProps) {
  return (
    <div
      className={`asset-tile${compact ? ' compact' : ''}`}
      draggable
      role="group"
      aria-label={asset.name}
      onDragStart={(e) => {
        if (asset.preview_url) e.dataTransfer.setData('text/uri-list', asset.preview_url);
      }}
    >
      <button
        type="button"
        className="tile-delete"
        title="Löschen"
        aria-label="Löschen"
        onClick={() => onDelete(asset.id)}
      >
        ×
      </button>
      <div className="asset-preview">{asset.format}</div>
      <div className="asset-name" dir="auto" title={asset.name}>{asset.name}</div>
      {!compact && <div className="asset-hint">Drag to Adobe</div>}
    </div>
  );
}
