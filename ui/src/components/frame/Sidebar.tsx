// The client list on the left: "All Clients", every client in the store's order with its
// badge and status dot, a "+" for the sidebar's own new-client dialog, and "Settings". The
// list draws only the rows in view and keeps the active client's row in view.
import { memo, useMemo, useState } from 'react';
import type { Client } from '../../lib/types';
import { useAppStore } from '../../store/appStore';
import { ClientBadge } from '../common/ClientBadge';
import { Icon } from '../common/Icon';
import { StatusDot } from '../common/StatusDot';
import { VirtualGrid } from '../common/VirtualGrid';
import { NewClientDialog } from '../overview/NewClientDialog';

const ROW_HEIGHT = 34;
const clientKey = (c: Client) => c.id;

const ClientRow = memo(function ClientRow({ client, active, onOpen }: {
  client: Client;
  active: boolean;
  onOpen: (id: string) => void;
}) {
  return (
    <button
      type="button"
      className={`side-client${active ? ' active' : ''}`}
      aria-current={active ? 'page' : undefined}
      onClick={() => onOpen(client.id)}
    >
      <ClientBadge client={client} size={22} />
      <span className="side-client-name" dir="auto" title={client.name}>{client.name}</span>
      <StatusDot status={client.status} size={6} />
    </button>
  );
});

export function Sidebar() {
  const clients = useAppStore((s) => s.clients);
  const activeClientId = useAppStore((s) => s.activeClientId);
  const openClient = useAppStore((s) => s.openClient);
  const goOverview = useAppStore((s) => s.goOverview);
  const goSettings = useAppStore((s) => s.goSettings);
  const [dialogOpen, setDialogOpen] = useState(false);
  const activeIndex = useMemo(
    () => (activeClientId === null ? -1 : clients.findIndex((c) => c.id === activeClientId)),
    [clients, activeClientId],
  );

  return (
    <nav className="sidebar" aria-label="Clients">
      <div className="sidebar-head">
        <span className="mark mark-26">
          <Icon name="shield" size={15} />
        </span>
        <span className="sidebar-name">Velmora</span>
      </div>
      <button
        type="button"
        className={`side-item${activeClientId === null ? ' active' : ''}`}
        aria-current={activeClientId === null ? 'page' : undefined}
        onClick={goOverview}
      >
        <Icon name="grid" size={15} />
        <span className="side-item-label">All Clients</span>
        <span className="side-count">{clients.length}</span>
      </button>
      <div className="side-section">
        <span>Clients</span>
        <button
          type="button"
          className="side-plus"
          title="Neuer Kunde"
          aria-label="Neuer Kunde"
          onClick={() => setDialogOpen(true)}
        >
          +
        </button>
      </div>
      <VirtualGrid
        items={clients}
        itemKey={clientKey}
        renderItem={(c) => <ClientRow client={c} active={c.id === activeClientId} onOpen={openClient} />}
        label="Client list"
        className="side-list"
        estimateRow={ROW_HEIGHT}
        overscan={8}
        reveal={activeIndex}
      />
      <div className="side-divider" />
      <button type="button" className="side-item" onClick={goSettings}>
        <Icon name="gear" size={15} />
        <span className="side-item-label">Settings</span>
      </button>
      <NewClientDialog open={dialogOpen} onClose={() => setDialogOpen(false)} />
    </nav>
  );
}
