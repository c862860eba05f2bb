// One Adobe target: its tag, what was detected, and the install or remove button.
import type { AdobeAppInstall } from '../../lib/types';
import type { AdobeTarget } from './AdobeIntegrationCard';

interface AdobeRowProps {
  target: AdobeTarget;
  install: AdobeAppInstall | undefined;
  running: string | null;
  onInstall: () => void;
  onRemove: () => void;
}

export function AdobeRow({ target, install, running, onInstall, onRemove }: AdobeRowProps) {
  const detected = install?.detected === true;
  const installed = install?.plugin_installed === true;
  return (
    <div className="adobe-row" role="group" aria-label={target.label}>
      <span className="adobe-tag" style={{ background: target.color }}>
        {target.tag}
      </span>
      <div className="adobe-text">
        <div className="adobe-label">{target.label}</div>
        <div className="card-line">
          {detected ? (
            <>
              Erkannt: {(install?.versions ?? []).join(', ')}
              {installed && <span className="ok-text"> · installiert</span>}
            </>
          ) : (
            'nicht erkannt'
          )}
        </div>
      </div>
      {!detected ? (
        <span className="muted">—</span>
      ) : installed ? (
        <button type="button" className="btn-ghost" disabled={running !== null} onClick={onRemove}>
          Entfernen
        </button>
      ) : (
        <button type="button" className="btn-primary" disabled={running !== null} onClick={onInstall}>
          {running === target.target ? 'Installiere…' : 'Installieren'}
        </button>
      )}
    </div>
  );
}
