// The state and the submission of the new-client dialog. Its owner keeps one instance, so
// the typed values survive closing and reopening; a successful creation clears them. The
// short name follows the name's initials until it holds three or more characters.
import { useState, type FormEvent } from 'react';
import { flushSync } from 'react-dom';
import { api } from '../../lib/api';
import { errorText } from '../../lib/errors';
import { initials } from '../../lib/format';
import { useAppStore } from '../../store/appStore';

export const DEFAULT_BRAND_COLOR = '#8f7bf0';

/** The short name after the name changed: re-derived while it has at most two characters. */
export function deriveShortName(name: string, shortName: string): string {
  return shortName.length <= 2 ? initials(name) : shortName;
}

export function useNewClientForm(onClose: () => void) {
  const loadClients = useAppStore((s) => s.loadClients);
  const openClient = useAppStore((s) => s.openClient);
  const focusHeading = useAppStore((s) => s.focusHeading);
  const setToast = useAppStore((s) => s.setToast);
  const [name, setName] = useState('');
  const [shortName, setShortName] = useState('');
  const [category, setCategory] = useState('');
  const [brandColor, setBrandColor] = useState(DEFAULT_BRAND_COLOR);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const changeName = (value: string) => {
    setName(value);
    setShortName((current) => deriveShortName(value, current));
  };
  const changeShortName = (value: string) => setShortName(value.toUpperCase());

  const reset = () => {
    setName('');
    setShortName('');
    setCategory('');
    setBrandColor(DEFAULT_BRAND_COLOR);
    setError(null);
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
      if (typeof id !== 'string' || id === '') throw new Error('Server hat keine Client-ID zurückgegeben.');
      await loadClients();
      // The dialog is gone from the screen before the new page is drawn: while it is open it
      // holds the focus, and would take it back from the new page's heading.
      flushSync(() => {
        reset();
        onClose();
      });
      openClient(id);
      focusHeading();
      setToast(`${trimmedName} angelegt`);
    } catch (err) {
      setError(errorText(err) || 'Unbekannter Fehler beim Anlegen.');
    } finally {
      setBusy(false);
    }
  };

  return {
    name, shortName, category, brandColor, busy, error,
    blank: !name.trim() || !shortName.trim(),
    changeName, changeShortName, setCategory, setBrandColor, submit,
  };
}
