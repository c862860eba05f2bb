// The clients overview: counts, the package import, the new-client dialog, the status
// filter chips and the grid of client cards (or the empty card). The grid draws only the
// cards in view; the counts and the filtered list are worked out once per client list and
// filter, not at every redraw.
import { useMemo, useState } from 'react';
import { api } from '../../lib/api';
import { errorText } from '../../lib/errors';
import { useScrollParent } from '../../lib/scrollParent';
import { platform } from '../../lib/shell';
import type { Client } from '../../lib/types';
import { useAppStore } from '../../store/appStore';
import { PageHeading } from '../common/PageHeading';
import { VirtualGrid } from '../common/VirtualGrid';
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

// A card's height as drawn: the 42 px head, the 22 px strip and the foot line, 14 px apart,
// inside 16 px of padding.
const CARD_HEIGHT = 146;
const clientKey = (c: Client) => c.id;

export function ClientsOverview() {
  const clients = useAppStore((s) => s.clients);
  const openClient = useAppStore((s) => s.openClient);
  const loadClients = useAppStore((s) => s.loadClients);
  const setToast = useAppStore((s) => s.setToast);
  const [filter, setFilter] = useState<Filter>('all');
  const [dialogOpen, setDialogOpen] = useState(false);

  const scrollParent = useScrollParent();
  const shown = useMemo(() => (filter === 'all' ? clients : clients.filter((c) => c.status === filter)), [clients, filter]);
  const activeCount = useMemo(() => clients.reduce((n, c) => n + (c.status === 'active' ? 1 : 0), 0), [clients]);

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
          <PageHeading>All Clients</PageHeading>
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
        <VirtualGrid
          items={shown}
          itemKey={clientKey}
          renderItem={(c) => <ClientCard client={c} onOpen={openClient} />}
          label="Clients"
          className="client-grid"
          minColumn={280}
          gap={14}
          estimateRow={CARD_HEIGHT}
          scrollParent={scrollParent}
        />
      )}
      <NewClientDialog open={dialogOpen} onClose={() => setDialogOpen(false)} />
    </div>
  );
}
