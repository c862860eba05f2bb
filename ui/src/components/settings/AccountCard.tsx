// The account as the settings page shows it; both states open the account sheet.
import { signedInUser } from '../../lib/account';
import { useAppStore } from '../../store/appStore';
import { Avatar } from '../common/Avatar';
import { Icon } from '../common/Icon';

export function AccountCard() {
  const account = useAppStore((s) => s.account);
  const setAccountSheetOpen = useAppStore((s) => s.setAccountSheetOpen);
  const user = signedInUser(account);
  return (
    <section className="card settings-card" aria-label="Account">
      <div className="card-title">
        Account
        {user && <span className="badge-ok">Verbunden</span>}
      </div>
      <div className="card-line">
        Velmora funktioniert komplett ohne Account. Anmelden ist nur nötig für Cloud-Sync, Share via
        @handle und den Web-Viewer.
      </div>
      {user ? (
        <>
          <div className="account-row">
            <Avatar fullName={user.full_name} size={36} />
            <div className="account-row-text">
              <div className="account-row-name" dir="auto">{user.full_name}</div>
              <div className="card-line">
                @{user.handle} · {user.email}
              </div>
            </div>
            <button type="button" className="btn-ghost" onClick={() => setAccountSheetOpen(true)}>
              Verwalten
            </button>
          </div>
          <div className="card-line">
            Verbunden mit <span className="mono">{account?.server}</span>
          </div>
        </>
      ) : (
        <div className="account-row">
          <span className="account-row-icon">
            <Icon name="person" size={18} />
          </span>
          <div className="account-row-text">
            <div className="account-row-name">Nicht angemeldet</div>
            <div className="card-line">Alles bleibt lokal · optional in die Cloud</div>
          </div>
          <button type="button" className="btn-primary" onClick={() => setAccountSheetOpen(true)}>
            Anmelden
          </button>
        </div>
      )}
    </section>
  );
}
