// The state and the submission of the sign-in and sign-up form. The values go out exactly
// as typed, the server text also when its field stayed hidden; switching the mode keeps
// them, since the form stays mounted across it.
import { useState, type FormEvent } from 'react';
import { api } from '../../lib/api';
import { DEFAULT_SERVER } from '../../lib/config';
import { errorText } from '../../lib/errors';
import { useAppStore } from '../../store/appStore';

export type AuthMode = 'signin' | 'signup';

export function useAuthForm(mode: AuthMode) {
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

  return {
    email, password, fullName, handle, server, serverShown, busy, error,
    setEmail, setPassword, setFullName, setHandle, setServer, showServer: () => setServerShown(true), submit,
  };
}
