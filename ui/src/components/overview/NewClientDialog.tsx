// The new-client dialog's layout: the head with the badge preview, the alert, the fields
// and the buttons. Its state and submission live in useNewClientForm.
import { colorStyle } from '../../lib/colors';
import { ColorField } from '../common/ColorField';
import { Modal } from '../common/Modal';
import { BrandPresets } from './BrandPresets';
import { useNewClientForm } from './useNewClientForm';

export function NewClientDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const form = useNewClientForm(onClose);
  if (!open) return null;

  return (
    <Modal label="Neuer Kunde" width={460} onClose={onClose}>
      <form className="dialog-form" onSubmit={form.submit}>
        <div className="dialog-head">
          <span className="dialog-swatch dialog-swatch-44" style={colorStyle(form.brandColor, 'var(--surface-3)')}>
            {form.shortName || '?'}
          </span>
          <div>
            <div className="dialog-title">Neuer Kunde</div>
            <div className="dialog-sub">Wird lokal in deiner Bibliothek angelegt.</div>
          </div>
        </div>
        {form.error && (
          <div className="alert error" role="alert">
            {form.error}
          </div>
        )}
        <label className="field">
          <span className="field-label">Name</span>
          <input className="input" autoFocus required maxLength={120} placeholder="Dönermeister" dir="auto"
            value={form.name} onChange={(e) => form.changeName(e.target.value)} />
        </label>
        <div className="field-row">
          <label className="field">
            <span className="field-label">Kürzel</span>
            <input className="input" required maxLength={4} placeholder="DM"
              value={form.shortName} onChange={(e) => form.changeShortName(e.target.value)} />
          </label>
          <label className="field">
            <span className="field-label">Kategorie</span>
            <input className="input" maxLength={80} placeholder="Food & Hospitality" dir="auto"
              value={form.category} onChange={(e) => form.setCategory(e.target.value)} />
          </label>
        </div>
        <ColorField id="brand-color-label" label="Markenfarbe" value={form.brandColor} onChange={form.setBrandColor}>
          <BrandPresets value={form.brandColor} onPick={form.setBrandColor} />
        </ColorField>
        <div className="dialog-buttons">
          <button type="button" className="btn-ghost" onClick={onClose}>
            Abbrechen
          </button>
          <button type="submit" className="btn-primary" disabled={form.busy || form.blank}>
            {form.busy ? 'Lege an…' : 'Kunde anlegen'}
          </button>
        </div>
      </form>
    </Modal>
  );
}
