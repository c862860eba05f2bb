// Backup and transfer: three buttons that, for now, only say what they will do.
import { useAppStore } from '../../store/appStore';

export function BackupCard() {
  const setToast = useAppStore((s) => s.setToast);
  return (
    <section className="card settings-card" aria-label="Backup & Transfer">
      <div className="card-title">Backup &amp; Transfer</div>
      <div className="card-line">Portable .velmora packages preserve every asset, font &amp; relationship.</div>
      <div className="card-buttons">
        <button type="button" className="btn-ghost" onClick={() => setToast('Backup created in ~/Velmora/Backups')}>
          Create backup
        </button>
        <button type="button" className="btn-ghost" onClick={() => setToast('Pick a .velmora to import')}>
          Import package
        </button>
        <button type="button" className="btn-primary" onClick={() => setToast('Export starts after selecting client')}>
          Export client
        </button>
      </div>
    </section>
  );
}
