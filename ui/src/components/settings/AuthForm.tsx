// Sign-in and sign-up: the head, the alert, the fields, the submit button and the links
// that switch the mode. Its state and submission live in useAuthForm, its fields in
// AuthFields.
import { Icon } from '../common/Icon';
import { AuthFields } from './AuthFields';
import { useAuthForm, type AuthMode } from './useAuthForm';

interface AuthFormProps {
  mode: AuthMode;
  onMode: (mode: AuthMode) => void;
}

export function AuthForm({ mode, onMode }: AuthFormProps) {
  const form = useAuthForm(mode);
  const signup = mode === 'signup';
  const submitText = form.busy ? (signup ? 'Erstelle Account…' : 'Melde an…') : signup ? 'Account erstellen' : 'Anmelden';

  return (
    <form className="auth-form" onSubmit={form.submit}>
      <div className="auth-head">
        <span className="mark mark-36">
          <Icon name="shield" size={20} />
        </span>
        <div className="dialog-title">{signup ? 'Account erstellen' : 'Bei Velmora anmelden'}</div>
        <div className="dialog-sub">Optional · nur für Sync, Web-Viewer und Share</div>
      </div>
      {form.error && (
        <div className="alert error" role="alert">
          {form.error}
        </div>
      )}
      <AuthFields mode={mode} form={form} />
      <button type="submit" className="btn-primary auth-submit" disabled={form.busy}>
        {submitText}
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
