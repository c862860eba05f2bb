// The client list on the left: "All Clients", every client in the store's order with its
// badge and status dot, a "+" for the sidebar's own new-client dialog, and "Settings".
import { useState } from 'react';
import { useAppStore } from '../../store/appStore';
import { ClientBadge } from '../common/ClientBadge';
import { Icon } from '../common/Icon';
import { StatusDot } from '../common/StatusDot';
import { NewClientDialog } from '../overview/NewClientDialog';

export function Sidebar() {
  const clients = useAppStore((s) => s.clients);
  const activeClientId = useAppStore((s) => s.activeClientId);
  const openClient = useAppStore((s) => s.openClient);
  const goOverview = useAppStore((s) => s.goOverview);
  const goSettings = useAppStore((s) => s.goSettings);
  const [dialogOpen, setDialogOpen] = useState(false);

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
      <ul className="side-list">
        {clients.map((c) => (
          <li key={c.id}>
            <button
              type="button"
              className={`side-client${c.id === activeClientId ? ' active' : ''}`}
              aria-current={c.id === activeClientId ? 'page' : undefined}
              onClick={() => openClient(c.id)}
            >
              <ClientBadge client={c} size={22} />
              <span className="side-client-name" dir="auto" title={c.name}>{c.name}</span>
              <StatusDot status={c.status} size={6} />
            </button>
          </li>
        ))}
      </ul>
      <div className="side-divider" />
      <button type="button" className="side-item" onClick={goSettings}>
        <Icon name="gear" size={15} />
        <span className="side-item-label">Settings</span>
      </button>
      <NewClientDialog open={dialogOpen} onClose={() => setDialogOpen(false)} />
    </nav>
  );
}
