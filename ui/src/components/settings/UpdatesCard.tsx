// The installed version, the card's own update check and the installation. The check and
// the installation each have their flag; a failed check keeps the previous answer.
import { useState } from 'react';
import { api } from '../../lib/api';
import { errorText } from '../../lib/errors';
import type { LibraryInfo, UpdateInfo } from '../../lib/types';
import { useUpdateInstall } from '../../lib/useUpdateInstall';
import { useAppStore } from '../../store/appStore';
import { InfoRow } from './InfoRow';

export function UpdatesCard({ info }: { info: LibraryInfo | null }) {
  const setToast = useAppStore((s) => s.setToast);
  const [update, setUpdate] = useState<UpdateInfo | null>(null);
  const [checking, setChecking] = useState(false);
  const { installing, percent, install } = useUpdateInstall();

  const check = async () => {
    setChecking(true);
    try {
      const answer = await api.updaterCheck();
      setUpdate(answer);
      if (answer && answer.available === false) setToast('Du nutzt bereits die neueste Version.');
    } catch (e) {
      setToast(`Update-Server nicht erreichbar: ${errorText(e)}`);
    } finally {
      setChecking(false);
    }
  };

  return (
    <section className="card settings-card" aria-label="Updates">
      <div className="card-title">Updates</div>
      <div className="card-line">
        Velmora prüft täglich auf neue Versionen. Updates sind signiert — selbst kompromittierte
        Server können nichts einschleusen.
      </div>
      <InfoRow label="Installierte Version">{info ? info.app_version : '1.0.0'}</InfoRow>
      {update?.available === true && (
        <>
          <InfoRow label="Verfügbare Version">
            {update.version}
            <span className="accent-text"> · neu</span>
          </InfoRow>
          {update.notes && <div className="notes-box">{update.notes}</div>}
        </>
      )}
      {update?.available === false && (
        <InfoRow label="Status">
          <span className="ok-text">Aktuell</span>
        </InfoRow>
      )}
      <div className="card-buttons">
        <button type="button" className="btn-ghost" disabled={checking || installing} onClick={check}>
          {checking ? 'Prüfe…' : 'Nach Updates suchen'}
        </button>
        {update?.available === true && (
          <button type="button" className="btn-primary" disabled={installing} onClick={install}>
            {installing ? `Installiere… ${Math.round(percent)}%` : 'Update installieren & neu starten'}
          </button>
        )}
      </div>
    </section>
  );
}
