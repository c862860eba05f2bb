// The strip under the title bar that announces an update from the update-available event
// and installs it. Installing restarts the app on success; a failure goes to the toast.
import { useState } from 'react';
import type { UpdateInfo } from '../../lib/types';
import { useShellEvent } from '../../lib/useShellEvent';
import { useUpdateInstall } from '../../lib/useUpdateInstall';
import { Icon } from '../common/Icon';

export function UpdateBanner() {
  const [info, setInfo] = useState<UpdateInfo | null>(null);
  const { installing, percent, install } = useUpdateInstall();

  useShellEvent<UpdateInfo>('update-available', (payload) => setInfo(payload));

  if (!info?.available) return null;

  const whole = `${Math.round(percent)}%`;

  return (
    <div className="update-banner" role="region" aria-label="Update">
      <Icon name="download" size={18} />
      <div className="update-banner-text">
        <div className="update-banner-title">Neue Version verfügbar: Velmora {info.version}</div>
        <div className="update-banner-sub">
          {installing
            ? `Lade Update herunter… ${whole}`
            : info.notes || 'Update wird beim Klick installiert und die App neu gestartet.'}
        </div>
      </div>
      <button
        type="button"
        className="update-banner-install"
        disabled={installing}
        onClick={install}
      >
        {installing ? whole : 'Jetzt installieren'}
      </button>
      {!installing && (
        <button
          type="button"
          className="update-banner-close"
          title="Später"
          aria-label="Später"
          onClick={() => setInfo(null)}
        >
          ×
        </button>
      )}
    </div>
  );
}
