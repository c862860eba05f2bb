// Installing an update, as the banner and the updates card offer it: the installing flag and
// the action. A successful installation restarts the app, so the call never comes back; a
// failure clears the flag and goes to the toast.
import { useState } from 'react';
import { useAppStore } from '../store/appStore';
import { api } from './api';
import { errorText } from './errors';

export function useUpdateInstall(): { installing: boolean; install: () => Promise<void> } {
  const setToast = useAppStore((s) => s.setToast);
  const [installing, setInstalling] = useState(false);
  const install = async () => {
    setInstalling(true);
    try {
      await api.updaterInstall();
    } catch (e) {
      setInstalling(false);
      setToast(`Update fehlgeschlagen: ${errorText(e)}`);
    }
  };
  return { installing, install };
}
