// The signed-in user's profile in the account sheet, with switching and signing out.
import { useState } from 'react';
import { api } from '../../lib/api';
import { errorText } from '../../lib/errors';
import type { AccountUser } from '../../lib/types';
import { useAppStore } from '../../store/appStore';
import { Avatar } from '../common/Avatar';

interface ProfileViewProps {
  user: AccountUser;
  server: string;
  onOtherAccount: () => void;
}

export function ProfileView({ user, server, onOtherAccount }: ProfileViewProps) {
  const refreshAccount = useAppStore((s) => s.refreshAccount);
  const setToast = useAppStore((s) => s.setToast);
  const setAccountSheetOpen = useAppStore((s) => s.setAccountSheetOpen);
  const [busy, setBusy] = useState(false);

  const signOut = async () => {
    setBusy(true);
    try {
      await api.accountSignout();
      await refreshAccount();
      setToast('Abgemeldet');
      setAccountSheetOpen(false);
    } catch (e) {
      setToast(`Fehler: ${errorText(e)}`);
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="profile-view">
      <div className="profile-head">
        <Avatar fullName={user.full_name} size={56} />
        <div>
          <div className="dialog-title" dir="auto">{user.full_name}</div>
          <div className="dialog-sub">
            @{user.handle} · {user.email}
          </div>
        </div>
      </div>
      <div className="card profile-server">
        <div className="card-title">Verbunden mit</div>
        <div className="mono">{server}</div>
      </div>
      <div className="dialog-buttons">
        <button type="button" className="btn-ghost" onClick={onOtherAccount}>
          Anderes Konto
        </button>
        <button type="button" className="btn-danger" disabled={busy} onClick={signOut}>
          {busy ? 'Abmelden…' : 'Abmelden'}
        </button>
      </div>
    </div>
  );
}
