// The client page: loading the four lists, cloud sync, copying and deleting colours.
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../../lib/api';
import { platform } from '../../lib/shell';
import type { Asset, ColorGroup } from '../../lib/types';
import { deferred, makeClient, resetStore, signedIn } from '../../test/helpers';
import { useAppStore } from '../../store/appStore';
import { ClientPage } from './ClientPage';

const red = { id: 'c1', name: 'Döner Red', hex: '#D7382B', rgb: [215, 56, 43] as [number, number, number], hsl: [4, 67, 51] as [number, number, number], notes: null };
const groups = (name: string, colors = [red]): ColorGroup[] => [{ id: 'g1', name, kind: 'primary', colors }];
const clients = [makeClient({ id: 'A', name: 'Alpha' }), makeClient({ id: 'B', name: 'Beta' })];
const writeText = vi.fn();

beforeEach(() => {
  resetStore({ clients, activeClientId: 'A', route: 'client' });
  vi.spyOn(api, 'colorsForClient').mockResolvedValue(groups('Primary'));
  vi.spyOn(api, 'assetsForClient').mockResolvedValue([] as Asset[]);
  writeText.mockReset().mockResolvedValue(undefined);
  Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
});

const openTab = (label: string) => fireEvent.click(screen.getByRole('tab', { name: label }));

describe('ClientPage loading', () => {
  it('loads colours and the three asset kinds for the active client', async () => {
    render(<ClientPage />);
    await screen.findByTitle('Döner Red');
    expect(api.colorsForClient).toHaveBeenCalledWith('A');
    expect(vi.mocked(api.assetsForClient).mock.calls).toEqual([['A', 'logo'], ['A', 'font'], ['A', 'icon']]);
  });

  it('replaces nothing when one of the four requests fails', async () => {
    render(<ClientPage />);
    await screen.findByTitle('Döner Red');
    vi.mocked(api.colorsForClient).mockResolvedValue(groups('Primary', [{ ...red, id: 'c2', name: 'Other' }]));
    vi.mocked(api.assetsForClient).mockImplementation(async (_id, kind) => {
      if (kind === 'icon') throw new Error('DB-Fehler: busy');
      return [];
    });
    act(() => useAppStore.getState().openClient('B'));
    await act(async () => {});
    expect(screen.getByTitle('Döner Red')).toBeTruthy();
    expect(screen.queryByTitle('Other')).toBeNull();
  });

  it('drops a late answer for the client that was open before', async () => {
    const slowA = deferred<ColorGroup[]>();
    vi.mocked(api.colorsForClient).mockImplementation((id) =>
      id === 'A' ? slowA.promise : Promise.resolve(groups('Primary', [{ ...red, id: 'b1', name: 'Beta Blue' }])),
    );
    render(<ClientPage />);
    act(() => useAppStore.getState().openClient('B'));
    await screen.findByTitle('Beta Blue');
    await act(async () => slowA.resolve(groups('Primary', [{ ...red, id: 'a1', name: 'Alpha Red' }])));
    expect(screen.queryByTitle('Alpha Red')).toBeNull();
    expect(screen.getByTitle('Beta Blue')).toBeTruthy();
  });

  it('draws nothing for an active id that is not in the list', async () => {
    resetStore({ clients, activeClientId: 'gone', route: 'client' });
    const { container } = render(<ClientPage />);
    await act(async () => {});
    expect(container.innerHTML).toBe('');
  });

  it('shows at most eight colours on the overview tab', async () => {
    const many = Array.from({ length: 11 }, (_, i) => ({ ...red, id: `c${i}`, name: `C${i}` }));
    vi.mocked(api.colorsForClient).mockResolvedValue(groups('Primary', many));
    const { container } = render(<ClientPage />);
    await screen.findByTitle('C0');
    expect(container.querySelectorAll('.palette-swatch')).toHaveLength(8);
  });
});

describe('cloud sync', () => {
  const sync = vi.fn();
  beforeEach(() => {
    sync.mockReset().mockResolvedValue({ client_id: 'A', url: 'https://v.example/c/alpha' });
    vi.spyOn(api, 'clientSyncToCloud').mockImplementation(sync);
  });

  it('asks to sign in first and sends nothing without an account', async () => {
    render(<ClientPage />);
    await act(async () => {});
    fireEvent.click(screen.getByRole('button', { name: 'Share' }));
    expect(useAppStore.getState().toast).toBe('Bitte erst anmelden (oben rechts) — Cloud-Sync braucht einen Account');
    expect(sync).not.toHaveBeenCalled();
  });

  it('"Share" copies the link, "Open in web ↗" opens it without the clipboard', async () => {
    useAppStore.setState({ account: signedIn });
    const openUrl = vi.spyOn(platform, 'openUrl').mockResolvedValue();
    render(<ClientPage />);
    fireEvent.click(screen.getByRole('button', { name: 'Share' }));
    await waitFor(() => expect(useAppStore.getState().toast).toBe('Link in Zwischenablage kopiert'));
    expect(writeText).toHaveBeenCalledWith('https://v.example/c/alpha');
    expect(openUrl).not.toHaveBeenCalled();
    writeText.mockClear();
    fireEvent.click(screen.getByRole('button', { name: 'Open in web ↗' }));
    await waitFor(() => expect(useAppStore.getState().toast).toBe('Im Browser geöffnet'));
    expect(openUrl).toHaveBeenCalledWith('https://v.example/c/alpha');
    expect(writeText).not.toHaveBeenCalled();
  });

  it('blocks both buttons while syncing and reports a failure with its prefix', async () => {
    useAppStore.setState({ account: signedIn });
    const pending = deferred<never>();
    sync.mockReturnValue(pending.promise);
    render(<ClientPage />);
    fireEvent.click(screen.getByRole('button', { name: 'Share' }));
    expect((screen.getByRole('button', { name: 'Sync…' }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Share' }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => pending.reject(new Error('Nicht angemeldet')));
    expect(useAppStore.getState().toast).toBe('Sync fehlgeschlagen: Nicht angemeldet');
    expect((screen.getByRole('button', { name: 'Share' }) as HTMLButtonElement).disabled).toBe(false);
  });
});

describe('colours tab', () => {
  it.each([
    ['HEX', '#D7382B'],
    ['RGB', 'rgb(215, 56, 43)'],
    ['HSL', 'hsl(4, 67%, 51%)'],
  ])('%s copies %s and toasts without waiting for the clipboard', async (button, text) => {
    writeText.mockReturnValue(new Promise(() => {}));
    render(<ClientPage />);
    openTab('Colors');
    fireEvent.click(await screen.findByRole('button', { name: button }));
    expect(writeText).toHaveBeenCalledWith(text);
    expect(useAppStore.getState().toast).toBe(`Copied ${text}`);
  });

  it('deletes without asking, reloads and toasts; a failed deletion says nothing', async () => {
    const del = vi.spyOn(api, 'colorDelete').mockResolvedValue(null);
    render(<ClientPage />);
    openTab('Colors');
    fireEvent.click(await screen.findByRole('button', { name: 'Löschen' }));
    await waitFor(() => expect(useAppStore.getState().toast).toBe('Farbe gelöscht'));
    expect(del).toHaveBeenCalledWith('c1');
    expect(api.colorsForClient).toHaveBeenCalledTimes(2);
    act(() => useAppStore.setState({ toast: null }));
    del.mockRejectedValue(new Error('Query returned no rows'));
    fireEvent.click(screen.getByRole('button', { name: 'Löschen' }));
    await act(async () => {});
    expect(useAppStore.getState().toast).toBeNull();
    expect(api.colorsForClient).toHaveBeenCalledTimes(2);
  });

  it('creates a colour, awaiting the reload before the toast, and shows a refusal in the alert', async () => {
    const create = vi.spyOn(api, 'colorCreate').mockRejectedValueOnce(new Error('Hex-Wert ungültig'));
    render(<ClientPage />);
    openTab('Colors');
    fireEvent.click(screen.getByRole('button', { name: '+ Farbe hinzufügen' }));
    const dialog = screen.getByRole('dialog', { name: 'Neue Farbe' });
    fireEvent.change(screen.getByLabelText('Name'), { target: { value: ' Flame ' } });
    fireEvent.change(screen.getAllByLabelText('Hex')[1], { target: { value: 'orange' } });
    fireEvent.change(screen.getByLabelText('Gruppe'), { target: { value: 'accent' } });
    fireEvent.submit(dialog.querySelector('form')!);
    expect((await screen.findByRole('alert')).textContent).toBe('Hex-Wert ungültig');
    expect(create).toHaveBeenCalledWith({ client_id: 'A', name: 'Flame', hex: 'orange', kind: 'accent' });
    create.mockResolvedValueOnce('new');
    fireEvent.submit(dialog.querySelector('form')!);
    await waitFor(() => expect(useAppStore.getState().toast).toBe('Flame hinzugefügt'));
    expect(api.colorsForClient).toHaveBeenCalledTimes(2);
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
