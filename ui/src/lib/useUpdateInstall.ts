// Installing an update, as the banner and the updates card offer it: the installing flag,
// the download's progress from the update-progress event, and the action. A successful
// installation restarts the app, so the call never comes back; a failure clears the flag
// and goes to the toast.
import { useState } from 'react';
import { useAppStore } from '../store/appStore';
import { api } from './api';
import { errorText } from './errors';
import type { UpdateProgress } from './types';
import { useShellEvent } from './useShellEvent';

export function useUpdateInstall(): { installing: boolean; percent: number; install: () => Promise<void> } {
  const setToast = useAppStore((s) => s.setToast);
  const [installing, setInstalling] = useState(false);
  const [percent, setPercent] = useState(0);
  useShellEvent<UpdateProgress>('update-progress', (p) => setPercent(p?.percent ?? 0));
  const install = async () => {
    setInstalling(true);
    try {
      await api.updaterInstall();
    } catch (e) {
      setInstalling(false);
      setToast(`Update fehlgeschlagen: ${errorText(e)}`);
    }
  };
  return { installing, percent, install };
}
