// The new-client dialog. Its owner keeps one instance, so the typed values survive closing
// and reopening; a successful creation clears them. The short name follows the name's
// initials until it holds three or more characters.
import { useState, type FormEvent } from 'react';
import { api } from '../../lib/api';
import { errorText } from '../../lib/errors';
import { initials } from '../../lib/format';
import { useAppStore } from '../../store/appStore';
import { ColorField } from '../common/ColorField';
import { Modal } from '../common/Modal';

export const DEFAULT_BRAND_COLOR = '#8f7bf0';
const PRESETS = ['#D7382B', '#6C5CE7', '#2D6A4F', '#F0B429', '#D98AA6', '#2563EB'];

/** The short name after the name changed: re-derived while it has at most two characters. */
export function deriveShortName(name: string, shortName: string): string {
  return shortName.length <= 2 ? initials(name) : shortName;
}

export function NewClientDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const loadClients = useAppStore((s) => s.loadClients);
  const openClient = useAppStore((s) => s.openClient);
  const setToast = useAppStore((s) => s.setToast);
  const [name, setName] = useState('');
  const [shortName, setShortName] = useState('');
  const [category, setCategory] = useState('');
  const [brandColor, setBrandColor] = useState(DEFAULT_BRAND_COLOR);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  if (!open) return null;

  const changeName = (value: string) => {
    setName(value);
    setShortName((current) => deriveShortName(value, current));
  };

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const trimmedName = name.trim();
    const trimmedShort = shortName.trim();
    if (!trimmedName || !trimmedShort) {
      setError('Name und Kürzel sind Pflicht.');
      return;
    }
    setBusy(true);
    setError(null);
    try {
      const id = await api.clientCreate({
        name: trimmedName,
        short_name: trimmedShort.slice(0, 4).toUpperCase(),
        category: category.trim() || null,
        brand_color: brandColor,
      });
      if (typeof id !== 'string' || id === '') {
        throw new Error('Server hat keine Client-ID zurückgegeben.');
      }
      await loadClients();
      setName('');
      setShortName('');
      setCategory('');
      setBrandColor(DEFAULT_BRAND_COLOR);
      setError(null);
      onClose();
      openClient(id);
      setToast(`${trimmedName} angelegt`);
    } catch (err) {
      setError(errorText(err) || 'Unbekannter Fehler beim Anlegen.');
    } finally {
      setBusy(false);
    }
  };

  const blank = !name.trim() || !shortName.trim();
  return (
    <Modal label="Neuer Kunde" width={460} onClose={onClose}>
      <form className="dialog-form" onSubmit={submit}>
        <div className="dialog-head">
          <span className="dialog-swatch dialog-swatch-44" style={{ background: brandColor }}>
            {shortName || '?'}
          </span>
          <div>
            <div className="dialog-title">Neuer Kunde</div>
            <div className="dialog-sub">Wird lokal in deiner Bibliothek angelegt.</div>
          </div>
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
            maxLength={120}
            placeholder="Dönermeister"
            dir="auto"
            value={name}
            onChange={(e) => changeName(e.target.value)}
          />
        </label>
        <div className="field-row">
          <label className="field">
            <span className="field-label">Kürzel</span>
            <input
              className="input"
              required
              maxLength={4}
              placeholder="DM"
              value={shortName}
              onChange={(e) => setShortName(e.target.value.toUpperCase())}
            />
          </label>
          <label className="field">
            <span className="field-label">Kategorie</span>
            <input
              className="input"
              maxLength={80}
              placeholder="Food & Hospitality"
              dir="auto"
              value={category}
              onChange={(e) => setCategory(e.target.value)}
            />
          </label>
        </div>
        <ColorField id="brand-color-label" label="Markenfarbe" value={brandColor} onChange={setBrandColor}>
          <div className="presets">
            {PRESETS.map((p) => (
              <button
                key={p}
                type="button"
                title={p}
                aria-label={p}
                className={`preset${brandColor.toUpperCase() === p ? ' selected' : ''}`}
                style={{ background: p }}
                onClick={() => setBrandColor(p)}
              />
            ))}
          </div>
        </ColorField>
        <div className="dialog-buttons">
          <button type="button" className="btn-ghost" onClick={onClose}>
            Abbrechen
          </button>
          <button type="submit" className="btn-primary" disabled={busy || blank}>
            {busy ? 'Lege an…' : 'Kunde anlegen'}
          </button>
        </div>
      </form>
    </Modal>
  );
}
