// The palette: every colour of every group as a tile, the colour dialog, copying and
// deleting. Deleting asks nothing; a failed deletion changes nothing and says nothing.
import { useState } from 'react';
import { api } from '../../lib/api';
import { writeClipboard } from '../../lib/clipboard';
import type { ColorGroup } from '../../lib/types';
import { useAppStore } from '../../store/appStore';
import { ColorTile } from './ColorTile';
import { NewColorDialog } from './NewColorDialog';

interface ColorsTabProps {
  clientId: string;
  groups: ColorGroup[];
  onChanged: () => Promise<void>;
}

export function ColorsTab({ clientId, groups, onChanged }: ColorsTabProps) {
  const setToast = useAppStore((s) => s.setToast);
  const [dialogOpen, setDialogOpen] = useState(false);
  const tiles = groups.flatMap((g) => g.colors.map((c) => ({ color: c, group: g.name })));

  const copy = (text: string) => {
    writeClipboard(text).catch(() => {});
    setToast(`Copied ${text}`);
  };

  const remove = async (id: string) => {
    try {
      await api.colorDelete(id);
      await onChanged();
      setToast('Farbe gelöscht');
    } catch {
      // Deletion failures are not reported; the list stays as it was.
    }
  };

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
        <div className="color-grid">
          {tiles.map(({ color, group }) => (
            <ColorTile key={color.id} color={color} group={group} onCopy={copy} onDelete={remove} />
          ))}
        </div>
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
