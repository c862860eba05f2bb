// Sign-in and sign-up. The page's own form validation checks the required fields, the
// e-mail form, the handle pattern and the password length before anything is sent; the
// values go out exactly as typed, the server text also when its field stayed hidden.
import { useState, type FormEvent } from 'react';
import { api } from '../../lib/api';
import { DEFAULT_SERVER } from '../../lib/config';
import { errorText } from '../../lib/errors';
import { useAppStore } from '../../store/appStore';
import { Icon } from '../common/Icon';

interface AuthFormProps {
  mode: 'signin' | 'signup';
  onMode: (mode: 'signin' | 'signup') => void;
}

export function AuthForm({ mode, onMode }: AuthFormProps) {
  const account = useAppStore((s) => s.account);
  const refreshAccount = useAppStore((s) => s.refreshAccount);
  const setToast = useAppStore((s) => s.setToast);
  const setAccountSheetOpen = useAppStore((s) => s.setAccountSheetOpen);
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [fullName, setFullName] = useState('');
  const [handle, setHandle] = useState('');
  const [server, setServer] = useState(account?.server || DEFAULT_SERVER);
  const [serverShown, setServerShown] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const signup = mode === 'signup';

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    setBusy(true);
    setError(null);
    try {
      if (signup) await api.accountSignup(email, password, fullName, handle, server);
      else await api.accountSignin(email, password, server);
      await refreshAccount();
      setToast(signup ? 'Account erstellt' : 'Angemeldet');
      setAccountSheetOpen(false);
    } catch (err) {
      setError(errorText(err));
    } finally {
      setBusy(false);
    }
  };

  return (
    <form className="auth-form" onSubmit={submit}>
      <div className="auth-head">
        <span className="mark mark-36">
          <Icon name="shield" size={20} />
        </span>
        <div className="dialog-title">{signup ? 'Account erstellen' : 'Bei Velmora anmelden'}</div>
        <div className="dialog-sub">Optional · nur für Sync, Web-Viewer und Share</div>
      </div>
      {error && (
        <div className="alert error" role="alert">
          {error}
        </div>
      )}
      {signup && (
        <>
          <label className="field">
            <span className="field-label">Vollständiger Name</span>
            <input className="input" required autoFocus placeholder="Mara Lindqvist"
              value={fullName} onChange={(e) => setFullName(e.target.value)} />
          </label>
          <label className="field">
            <span className="field-label">Handle</span>
            <input className="input" required placeholder="mara_design" pattern="[a-z0-9_]{2,32}"
              value={handle} onChange={(e) => setHandle(e.target.value)} />
          </label>
        </>
      )}
      <label className="field">
        <span className="field-label">E-Mail</span>
        <input className="input" type="email" required autoFocus={!signup} placeholder="mara@studio.example"
          value={email} onChange={(e) => setEmail(e.target.value)} />
      </label>
      <label className="field">
        <span className="field-label">Passwort</span>
        <input className="input" type="password" required minLength={8} placeholder="••••••••••"
          value={password} onChange={(e) => setPassword(e.target.value)} />
      </label>
      {serverShown ? (
        <label className="field">
          <span className="field-label">Server (optional)</span>
          <input className="input mono" placeholder={DEFAULT_SERVER}
            value={server} onChange={(e) => setServer(e.target.value)} />
        </label>
      ) : (
        <button type="button" className="text-button" onClick={() => setServerShown(true)}>
          Server ändern (self-hosted)
        </button>
      )}
      <button type="submit" className="btn-primary auth-submit" disabled={busy}>
        {busy ? (signup ? 'Erstelle Account…' : 'Melde an…') : signup ? 'Account erstellen' : 'Anmelden'}
      </button>
      <div className="auth-switch">
        {signup ? 'Schon registriert?' : 'Noch keinen Account?'}{' '}
        <button type="button" className="link-button" onClick={() => onMode(signup ? 'signin' : 'signup')}>
          {signup ? 'Anmelden' : 'Account erstellen'}
        </button>
      </div>
      <div className="auth-foot">
        Velmora funktioniert komplett ohne Account.
        <br />
        Anmelden ist nur nötig für Cloud-Sync, Share und den Web-Viewer.
      </div>
    </form>
  );
}
