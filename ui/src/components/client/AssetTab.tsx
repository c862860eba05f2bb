// One asset kind of a client: adding a file through the open-file dialog, and the list as
// tiles (logos, icons) or as font rows. Deletions ask nothing and report no failure. After
// an addition or removal the client list is reloaded too, since it carries the asset count
// that the page header and the overview card show. The tiles and rows in view are drawn,
// however many the client has.
import { useState } from 'react';
import { api } from '../../lib/api';
import { errorText } from '../../lib/errors';
import { useScrollParent } from '../../lib/scrollParent';
import { platform } from '../../lib/shell';
import type { Asset } from '../../lib/types';
import { useAppStore } from '../../store/appStore';
import { VirtualGrid } from '../common/VirtualGrid';
import { AssetTile } from './AssetTile';
import { FontList } from './FontList';

const DEFAULT_SAMPLE = 'The quick brown fox jumps over the lazy dog.';

// A tile's height as drawn: the preview, the name and (not compact) the hint line.
const TILE_HEIGHT = 186;
const COMPACT_TILE_HEIGHT = 116;
const assetKey = (a: Asset) => a.id;

export function assetLabel(kind: string): string {
  if (kind === 'logo') return 'Logo';
  if (kind === 'font') return 'Font';
  return 'Icon';
}

/** ".svg, .png" → ["svg", "png"]: split at commas, trimmed, one leading dot removed. */
export function extensionsOf(accept: string): string[] {
  return accept.split(',').map((part) => part.trim().replace(/^\./, ''));
}

interface AssetTabProps {
  clientId: string;
  kind: string;
  assets: Asset[];
  accept: string;
  onChanged: () => Promise<void>;
  toast: (text: string) => void;
  sample?: string;
  compact?: boolean;
}

export function AssetTab({ clientId, kind, assets, accept, onChanged, toast, sample, compact }: AssetTabProps) {
  const loadClients = useAppStore((s) => s.loadClients);
  const scrollParent = useScrollParent();
  const [busy, setBusy] = useState(false);
  const label = assetLabel(kind);

  // A failed reload of the client list leaves the old counts; the change itself stands.
  const refresh = () => Promise.all([onChanged(), loadClients().catch(() => {})]);

  const add = async () => {
    setBusy(true);
    try {
      const path = await platform.openFile({ name: kind, extensions: extensionsOf(accept) });
      if (typeof path !== 'string') return;
      await api.assetCreateFromFile({ client_id: clientId, kind, source_path: path });
      await refresh();
      toast(`${kind} hinzugefügt`);
    } catch (e) {
      toast(`Fehler: ${errorText(e)}`);
    } finally {
      setBusy(false);
    }
  };

  const remove = async (id: string, done: string) => {
    try {
      await api.assetDelete(id);
      await refresh();
      toast(done);
    } catch {
      // Deletion failures are not reported; the list stays as it was.
    }
  };

  return (
    <div className="asset-tab">
      <div className="tab-actions">
        <button type="button" className="btn-primary" disabled={busy} onClick={add}>
          {busy ? 'Lade…' : `+ ${label} hinzufügen`}
        </button>
      </div>
      {assets.length === 0 ? (
        <div className="card empty-tab">
          Noch kein {label}. Klick oben rechts auf <b>+ {label} hinzufügen</b>.
        </div>
      ) : kind === 'font' ? (
        <FontList
          fonts={assets}
          sample={sample ?? DEFAULT_SAMPLE}
          onRemove={(id) => remove(id, 'Font entfernt')}
          scrollParent={scrollParent}
        />
      ) : (
        <VirtualGrid
          items={assets}
          itemKey={assetKey}
          renderItem={(a) => <AssetTile asset={a} compact={!!compact} onDelete={(id) => remove(id, `${label} entfernt`)} />}
          label={`${label}s`}
          className={`asset-grid${compact ? ' compact' : ''}`}
          minColumn={compact ? 108 : 220}
          gap={compact ? 12 : 14}
          estimateRow={compact ? COMPACT_TILE_HEIGHT : TILE_HEIGHT}
          scrollParent={scrollParent}
        />
      )}
    </div>
  );
}
