// The fields of the sign-in and sign-up form, in their order: name and handle (sign-up
// only), e-mail, password, and the server field or the button that shows it. The page's
// own form validation checks the required fields, the e-mail form, the handle pattern and
// the password length before anything is sent.
import { DEFAULT_SERVER } from '../../lib/config';
import type { AuthMode, useAuthForm } from './useAuthForm';

type Form = ReturnType<typeof useAuthForm>;

export function AuthFields({ mode, form }: { mode: AuthMode; form: Form }) {
  const signup = mode === 'signup';
  return (
    <>
      {signup && (
        <>
          <label className="field">
            <span className="field-label">Vollständiger Name</span>
            <input className="input" required autoFocus placeholder="Mara Lindqvist"
              value={form.fullName} onChange={(e) => form.setFullName(e.target.value)} />
          </label>
          <label className="field">
            <span className="field-label">Handle</span>
            <input className="input" required placeholder="mara_design" pattern="[a-z0-9_]{2,32}"
              value={form.handle} onChange={(e) => form.setHandle(e.target.value)} />
          </label>
        </>
      )}
      <label className="field">
        <span className="field-label">E-Mail</span>
        <input className="input" type="email" required autoFocus={!signup} placeholder="mara@studio.example"
          value={form.email} onChange={(e) => form.setEmail(e.target.value)} />
      </label>
      <label className="field">
        <span className="field-label">Passwort</span>
        <input className="input" type="password" required minLength={8} placeholder="••••••••••"
          value={form.password} onChange={(e) => form.setPassword(e.target.value)} />
      </label>
      {form.serverShown ? (
        <label className="field">
          <span className="field-label">Server (optional)</span>
          <input className="input mono" placeholder={DEFAULT_SERVER}
            value={form.server} onChange={(e) => form.setServer(e.target.value)} />
        </label>
      ) : (
        <button type="button" className="text-button" onClick={form.showServer}>
          Server ändern (self-hosted)
        </button>
      )}
    </>
  );
}
