// The clients overview: counts, the package import, the new-client dialog, the status
// filter chips and the grid of client cards (or the empty card).
import { useState } from 'react';
import { api } from '../../lib/api';
import { errorText } from '../../lib/errors';
import { platform } from '../../lib/shell';
import { useAppStore } from '../../store/appStore';
import { ClientCard } from './ClientCard';
import { EmptyClients } from './EmptyClients';
import { NewClientDialog } from './NewClientDialog';

type Filter = 'all' | 'active' | 'in-review' | 'archived';

const FILTERS: { key: Filter; label: string }[] = [
  { key: 'all', label: 'All' },
  { key: 'active', label: 'Active' },
  { key: 'in-review', label: 'In Review' },
  { key: 'archived', label: 'Archived' },
];

export function ClientsOverview() {
  const clients = useAppStore((s) => s.clients);
  const openClient = useAppStore((s) => s.openClient);
  const loadClients = useAppStore((s) => s.loadClients);
  const setToast = useAppStore((s) => s.setToast);
  const [filter, setFilter] = useState<Filter>('all');
  const [dialogOpen, setDialogOpen] = useState(false);

  const shown = filter === 'all' ? clients : clients.filter((c) => c.status === filter);
  const activeCount = clients.filter((c) => c.status === 'active').length;

  const importPackage = async () => {
    try {
      const path = await platform.openFile({ name: 'Velmora package', extensions: ['velmora'] });
      if (typeof path !== 'string') return;
      setToast('Importiere…');
      const result = await api.packageImport(path);
      await loadClients();
      openClient(result.client_id);
      setToast(`${result.name} importiert`);
    } catch (e) {
      setToast(`Import fehlgeschlagen: ${errorText(e)}`);
    }
  };

  return (
    <div className="overview">
      <div className="page-head">
        <div>
          <h1 className="page-title">All Clients</h1>
          <div className="page-sub">
            {clients.length} clients · {activeCount} active · all stored locally
          </div>
        </div>
        <div className="page-actions">
          <button type="button" className="btn-ghost" onClick={importPackage}>
            .velmora importieren
          </button>
          <button type="button" className="btn-primary" onClick={() => setDialogOpen(true)}>
            + Neuer Kunde
          </button>
        </div>
      </div>
      <div className="chips" role="group" aria-label="Status">
        {FILTERS.map((f) => (
          <button
            key={f.key}
            type="button"
            className={`chip${filter === f.key ? ' active' : ''}`}
            aria-pressed={filter === f.key}
            onClick={() => setFilter(f.key)}
          >
            {f.label}
          </button>
        ))}
      </div>
      {shown.length === 0 ? (
        <EmptyClients onCreate={() => setDialogOpen(true)} />
      ) : (
        <div className="client-grid">
          {shown.map((c) => (
            <ClientCard key={c.id} client={c} onOpen={openClient} />
          ))}
        </div>
      )}
      <NewClientDialog open={dialogOpen} onClose={() => setDialogOpen(false)} />
    </div>
  );
}
