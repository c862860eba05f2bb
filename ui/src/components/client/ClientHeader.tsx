// The client page's header: badge, name, status, category and asset count, tags, and the
// two cloud-sync buttons ("Open in web ↗" opens the link, "Share" copies it).
import { useState } from 'react';
import { api } from '../../lib/api';
import { writeClipboard } from '../../lib/clipboard';
import { errorText } from '../../lib/errors';
import { statusText } from '../../lib/format';
import { platform } from '../../lib/shell';
import type { Client } from '../../lib/types';
import { useAppStore } from '../../store/appStore';
import { ClientBadge } from '../common/ClientBadge';
import { PageHeading } from '../common/PageHeading';
import { StatusDot } from '../common/StatusDot';

type SyncAction = 'open' | 'share';

export function ClientHeader({ client }: { client: Client }) {
  const account = useAppStore((s) => s.account);
  const setToast = useAppStore((s) => s.setToast);
  const [busy, setBusy] = useState(false);

  const sync = async (action: SyncAction) => {
    if (account?.signed_in !== true) {
      setToast('Bitte erst anmelden (oben rechts) — Cloud-Sync braucht einen Account');
      return;
    }
    setBusy(true);
    try {
      const result = await api.clientSyncToCloud(client.id);
      if (action === 'open') {
        await platform.openUrl(result.url);
        setToast('Im Browser geöffnet');
      } else {
        await writeClipboard(result.url);
        setToast('Link in Zwischenablage kopiert');
      }
    } catch (e) {
      setToast(`Sync fehlgeschlagen: ${errorText(e)}`);
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="client-head">
      <ClientBadge client={client} size={56} />
      <div className="client-head-main">
        <div className="client-head-title-row">
          <PageHeading>{client.name}</PageHeading>
          <span className="status-pill">
            <StatusDot status={client.status} size={7} />
            {statusText(client.status)}
          </span>
        </div>
        <div className="page-sub">
          <bdi>{client.category || '—'}</bdi> · {client.asset_count} assets
        </div>
        {client.tags.length > 0 && (
          <div className="tag-row">
            {client.tags.map((t) => (
              <span key={t} className="tag-pill" dir="auto">{t}</span>
            ))}
          </div>
        )}
      </div>
      <div className="page-actions">
        <button type="button" className="btn-ghost" disabled={busy} onClick={() => sync('open')}>
          {busy ? 'Sync…' : 'Open in web ↗'}
        </button>
        <button type="button" className="btn-primary" disabled={busy} onClick={() => sync('share')}>
          Share
        </button>
      </div>
    </div>
  );
}
