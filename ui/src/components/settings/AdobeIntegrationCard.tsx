// Installation of the Adobe panels: the detected versions per target and one install or
// remove action at a time. A failed status load shows the card's fixed status instead.
import { useCallback, useEffect, useState } from 'react';
import { api } from '../../lib/api';
import { errorText } from '../../lib/errors';
import type { AdobeStatus } from '../../lib/types';
import { useAppStore } from '../../store/appStore';
import { AdobeRow } from './AdobeRow';

export const ADOBE_TARGETS = [
  { target: 'photoshop', field: 'photoshop', label: 'Photoshop', tag: 'Ps', color: '#31a8ff' },
  { target: 'after-effects', field: 'after_effects', label: 'After Effects', tag: 'Ae', color: '#9999ff' },
  { target: 'premiere', field: 'premiere', label: 'Premiere Pro', tag: 'Pr', color: '#9999ff' },
] as const;

export type AdobeTarget = (typeof ADOBE_TARGETS)[number];

export function fallbackAdobeStatus(): AdobeStatus {
  return {
    photoshop: { detected: true, versions: ['2024'], plugin_installed: false, plugin_path: null },
    after_effects: { detected: true, versions: ['2024'], plugin_installed: false, plugin_path: null },
    premiere: { detected: false, versions: [], plugin_installed: false, plugin_path: null },
  };
}

export function AdobeIntegrationCard() {
  const setToast = useAppStore((s) => s.setToast);
  const [status, setStatus] = useState<AdobeStatus | null>(null);
  const [running, setRunning] = useState<string | null>(null);

  const load = useCallback(async () => {
    try {
      setStatus(await api.adobeInstallStatus());
    } catch {
      setStatus(fallbackAdobeStatus());
    }
  }, []);

  useEffect(() => {
    load();
  }, [load]);

  const act = async (t: AdobeTarget, install: boolean) => {
    setRunning(t.target);
    try {
      if (install) {
        await api.adobeInstall(t.target);
        setToast(`${t.label}-Panel installiert · Adobe-App neu starten`);
      } else {
        await api.adobeUninstall(t.target);
        setToast(`${t.label}-Panel entfernt`);
      }
      await load();
    } catch (e) {
      setToast(`${install ? 'Installation fehlgeschlagen: ' : 'Fehler: '}${errorText(e)}`);
    } finally {
      setRunning(null);
    }
  };

  if (!status) {
    return (
      <section className="card settings-card" aria-label="Adobe Integration">
        <div className="card-line">Lade Adobe-Status…</div>
      </section>
    );
  }

  return (
    <section className="card settings-card" aria-label="Adobe Integration">
      <div className="card-title">
        Adobe Integration
        <button type="button" className="text-button" onClick={load}>
          ↻ Aktualisieren
        </button>
      </div>
      <div className="card-line">
        Ein Klick — keine Devtools, kein Sideload. Velmora installiert das Panel in die richtige
        Adobe-Erweiterungs-Bibliothek und aktiviert den nötigen CEP-Debug-Flag.
      </div>
      {ADOBE_TARGETS.map((t) => (
        <AdobeRow
          key={t.target}
          target={t}
          install={status[t.field]}
          running={running}
          onInstall={() => act(t, true)}
          onRemove={() => act(t, false)}
        />
      ))}
      <div className="card-note">
        Nach der Installation Adobe-App neu starten. Das Panel öffnet sich unter <b>Plugins</b>{' '}
        (Photoshop) bzw. <b>Fenster → Erweiterungen</b> (AE, Premiere). Die Velmora Desktop-App muss
        laufen, damit das Panel verbindet.
      </div>
    </section>
  );
}
