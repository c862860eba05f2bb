// The card that stands in for the grid when no client is shown.
import { Icon } from '../common/Icon';

export function EmptyClients({ onCreate }: { onCreate: () => void }) {
  return (
    <div className="card empty-card">
      <div className="empty-icon">
        <Icon name="plus" size={22} />
      </div>
      <div className="empty-title">Noch keine Kunden</div>
      <div className="empty-text">
        Leg deinen ersten Kunden an oder importiere ein <code>.velmora</code>-Paket.
      </div>
      <button type="button" className="btn-primary" onClick={onCreate}>
        + Neuer Kunde
      </button>
    </div>
  );
}
