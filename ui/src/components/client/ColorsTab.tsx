// The palette: every colour of every group as a tile, the colour dialog, copying and
// deleting. Deleting asks nothing; a failed deletion changes nothing and says nothing. Only
// the tiles in view are drawn.
import { useCallback, useMemo, useState } from 'react';
import { api } from '../../lib/api';
import { writeClipboard } from '../../lib/clipboard';
import { useScrollParent } from '../../lib/scrollParent';
import type { Color, ColorGroup } from '../../lib/types';
import { useAppStore } from '../../store/appStore';
import { VirtualGrid } from '../common/VirtualGrid';
import { ColorTile } from './ColorTile';
import { NewColorDialog } from './NewColorDialog';

// A tile's height as drawn: the 92 px swatch, the name, the hex and the copy buttons.
const TILE_HEIGHT = 182;

interface Tile {
  color: Color;
  group: string;
}
const tileKey = (t: Tile) => t.color.id;

interface ColorsTabProps {
  clientId: string;
  groups: ColorGroup[];
  onChanged: () => Promise<void>;
}

export function ColorsTab({ clientId, groups, onChanged }: ColorsTabProps) {
  const setToast = useAppStore((s) => s.setToast);
  const [dialogOpen, setDialogOpen] = useState(false);
  const scrollParent = useScrollParent();
  const tiles = useMemo(() => groups.flatMap((g) => g.colors.map((c) => ({ color: c, group: g.name }))), [groups]);

  const copy = useCallback(
    (text: string) => {
      writeClipboard(text).catch(() => {});
      setToast(`Copied ${text}`);
    },
    [setToast],
  );

  const remove = useCallback(
    async (id: string) => {
      try {
        await api.colorDelete(id);
        await onChanged();
        setToast('Farbe gelöscht');
      } catch {
        // Deletion failures are not reported; the list stays as it was.
      }
    },
    [onChanged, setToast],
  );

  return (
    <div className="colors-tab">
      <div className="tab-actions">
        <button type="button" className="btn-primary" onClick={() => setDialogOpen(true)}>
          + Farbe hinzufügen
        </button>
      </div>
      {tiles.length === 0 ? (
        <div className="card empty-tab">
          Noch keine Farben. <b>+ Farbe hinzufügen</b> klicken.
        </div>
      ) : (
        <VirtualGrid
          items={tiles}
          itemKey={tileKey}
          renderItem={({ color, group }) => <ColorTile color={color} group={group} onCopy={copy} onDelete={remove} />}
          label="Colors"
          className="color-grid"
          minColumn={168}
          gap={13}
          estimateRow={TILE_HEIGHT}
          scrollParent={scrollParent}
        />
      )}
      <NewColorDialog
        open={dialogOpen}
        clientId={clientId}
        onClose={() => setDialogOpen(false)}
        onCreated={onChanged}
      />
    </div>
  );
}
