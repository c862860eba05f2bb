// The dialog for a new palette colour. Its values stay while the colours tab is shown and
// are cleared after a successful creation; the native side checks the hex text.
import { useState, type FormEvent } from 'react';
import { api } from '../../lib/api';
import { colorStyle } from '../../lib/colors';
import { errorText } from '../../lib/errors';
import { useAppStore } from '../../store/appStore';
import { ColorField } from '../common/ColorField';
import { Modal } from '../common/Modal';

const DEFAULT_HEX = '#8f7bf0';
const GROUPS = [
  { value: 'primary', label: 'Primary' },
  { value: 'secondary', label: 'Secondary' },
  { value: 'accent', label: 'Accent' },
  { value: 'neutral', label: 'Neutral' },
  { value: 'custom', label: 'Custom' },
];

interface NewColorDialogProps {
  open: boolean;
  clientId: string;
  onClose: () => void;
  onCreated: () => Promise<void>;
}

export function NewColorDialog({ open, clientId, onClose, onCreated }: NewColorDialogProps) {
  const setToast = useAppStore((s) => s.setToast);
  const [name, setName] = useState('');
  const [hex, setHex] = useState(DEFAULT_HEX);
  const [kind, setKind] = useState('primary');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  if (!open) return null;

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const trimmed = name.trim();
    if (!trimmed) return;
    setBusy(true);
    setError(null);
    try {
      await api.colorCreate({ client_id: clientId, name: trimmed, hex, kind });
      await onCreated();
      setToast(`${trimmed} hinzugefügt`);
      setName('');
      setHex(DEFAULT_HEX);
      setKind('primary');
      onClose();
    } catch (err) {
      setError(errorText(err));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal label="Neue Farbe" width={380} onClose={onClose}>
      <form className="dialog-form" onSubmit={submit}>
        <div className="dialog-head">
          <span className="dialog-swatch dialog-swatch-38" style={colorStyle(hex, 'var(--surface-3)')} />
          <div className="dialog-title">Neue Farbe</div>
        </div>
        {error && (
          <div className="alert error" role="alert">
            {error}
          </div>
        )}
        <label className="field">
          <span className="field-label">Name</span>
          <input
            className="input"
            autoFocus
            required
            placeholder="Döner Red"
            dir="auto"
            value={name}
            onChange={(e) => setName(e.target.value)}
          />
        </label>
        <ColorField id="color-hex-label" label="Hex" value={hex} onChange={setHex} />
        <label className="field">
          <span className="field-label">Gruppe</span>
          <select className="input" value={kind} onChange={(e) => setKind(e.target.value)}>
            {GROUPS.map((g) => (
              <option key={g.value} value={g.value}>
                {g.label}
              </option>
            ))}
          </select>
        </label>
        <div className="dialog-buttons">
          <button type="button" className="btn-ghost" onClick={onClose}>
            Abbrechen
          </button>
          <button type="submit" className="btn-primary" disabled={busy || !name.trim()}>
            {busy ? 'Speichere…' : 'Anlegen'}
          </button>
        </div>
      </form>
    </Modal>
  );
}
