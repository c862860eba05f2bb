// Adding and removing assets of one kind.
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../../lib/api';
import { platform } from '../../lib/shell';
import type { Asset } from '../../lib/types';
import { makeClient, resetStore } from '../../test/helpers';
import { useAppStore } from '../../store/appStore';
import { AssetTab } from './AssetTab';

const asset = (patch: Partial<Asset> = {}): Asset => ({
  id: 'a1', client_id: 'C', kind: 'logo', sub_kind: null, name: 'Wordmark', format: 'SVG', sha256: 'ab',
  bytes: 10, thumb_url: null, preview_url: null, favorite: false, ...patch,
});

const toast = vi.fn();
const changed = vi.fn();

beforeEach(() => {
  toast.mockReset();
  changed.mockReset().mockResolvedValue(undefined);
});

function renderTab(kind: string, assets: Asset[] = [], accept = '.svg,.png', extra = {}) {
  return render(
    <AssetTab clientId="C" kind={kind} assets={assets} accept={accept} onChanged={changed} toast={toast} {...extra} />,
  );
}

describe('AssetTab', () => {
  it('offers only the kind’s extensions and sends just client, kind and path', async () => {
    const openFile = vi.spyOn(platform, 'openFile').mockResolvedValue('/tmp/mark.svg');
    const create = vi.spyOn(api, 'assetCreateFromFile').mockResolvedValue('new');
    renderTab('icon', [], '.svg,.png', { compact: true });
    fireEvent.click(screen.getByRole('button', { name: '+ Icon hinzufügen' }));
    await waitFor(() => expect(toast).toHaveBeenCalledWith('icon hinzugefügt'));
    expect(openFile).toHaveBeenCalledWith({ name: 'icon', extensions: ['svg', 'png'] });
    expect(create.mock.calls[0][0]).toStrictEqual({ client_id: 'C', kind: 'icon', source_path: '/tmp/mark.svg' });
    expect(changed).toHaveBeenCalledTimes(1);
  });

  it('reloads the client list, which carries the asset counts, after an addition and a removal', async () => {
    resetStore({ clients: [makeClient({ id: 'C', asset_count: 0 })] });
    vi.spyOn(platform, 'openFile').mockResolvedValue('/tmp/mark.svg');
    vi.spyOn(api, 'assetCreateFromFile').mockResolvedValue('a1');
    vi.spyOn(api, 'assetDelete').mockResolvedValue(null);
    const list = vi.spyOn(api, 'clientsList')
      .mockResolvedValueOnce([makeClient({ id: 'C', asset_count: 1 })])
      .mockResolvedValueOnce([makeClient({ id: 'C', asset_count: 0 })]);
    renderTab('logo', [asset()]);
    fireEvent.click(screen.getByRole('button', { name: '+ Logo hinzufügen' }));
    await waitFor(() => expect(toast).toHaveBeenCalledWith('logo hinzugefügt'));
    expect(useAppStore.getState().clients[0].asset_count).toBe(1);
    fireEvent.click(screen.getByRole('button', { name: 'Löschen' }));
    await waitFor(() => expect(toast).toHaveBeenCalledWith('Logo entfernt'));
    expect(useAppStore.getState().clients[0].asset_count).toBe(0);
    expect(list).toHaveBeenCalledTimes(2);
  });

  it('ends quietly when the dialog is cancelled', async () => {
    vi.spyOn(platform, 'openFile').mockResolvedValue(null);
    const create = vi.spyOn(api, 'assetCreateFromFile');
    renderTab('logo');
    fireEvent.click(screen.getByRole('button', { name: '+ Logo hinzufügen' }));
    await waitFor(() => expect((screen.getByRole('button', { name: '+ Logo hinzufügen' }) as HTMLButtonElement).disabled).toBe(false));
    expect(create).not.toHaveBeenCalled();
    expect(toast).not.toHaveBeenCalled();
  });

  it('reports a failed import with "Fehler: "', async () => {
    vi.spyOn(platform, 'openFile').mockResolvedValue('/gone.svg');
    vi.spyOn(api, 'assetCreateFromFile').mockRejectedValue(new Error('Datei nicht gefunden: /gone.svg'));
    renderTab('logo');
    fireEvent.click(screen.getByRole('button', { name: '+ Logo hinzufügen' }));
    await waitFor(() => expect(toast).toHaveBeenCalledWith('Fehler: Datei nicht gefunden: /gone.svg'));
    expect(changed).not.toHaveBeenCalled();
  });

  it('names the capitalised label when a tile is deleted, and "Font entfernt" for a font', async () => {
    vi.spyOn(api, 'assetDelete').mockResolvedValue(null);
    const { unmount } = renderTab('logo', [asset()]);
    fireEvent.click(screen.getByRole('button', { name: 'Löschen' }));
    await waitFor(() => expect(toast).toHaveBeenCalledWith('Logo entfernt'));
    unmount();
    renderTab('font', [asset({ kind: 'font', format: 'OTF' })], '.otf', { sample: 'Frische Zutaten, große Liebe.' });
    expect(screen.getByText('Frische Zutaten, große Liebe.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Entfernen' }));
    await waitFor(() => expect(toast).toHaveBeenCalledWith('Font entfernt'));
    expect(api.assetDelete).toHaveBeenLastCalledWith('a1');
  });

  it('drags the preview address when there is one and nothing otherwise', () => {
    renderTab('logo', [asset(), asset({ id: 'a2', name: 'Mark', preview_url: 'asset://localhost/p.png' })]);
    const drag = (name: string) => {
      const setData = vi.fn();
      fireEvent.dragStart(screen.getByRole('group', { name }), { dataTransfer: { setData } });
      return setData.mock.calls;
    };
    expect(drag('Wordmark')).toEqual([]);
    expect(drag('Mark')).toEqual([['text/uri-list', 'asset://localhost/p.png']]);
  });

  it('shows the empty card with the label', () => {
    renderTab('font', [], '.otf');
    expect(document.querySelector('.empty-tab')!.textContent).toBe(
      'Noch kein Font. Klick oben rechts auf + Font hinzufügen.',
    );
  });
});
