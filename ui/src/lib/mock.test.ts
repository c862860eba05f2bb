// The mock that serves the page without the shell.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { api } from './api';
import { DEFAULT_SERVER } from './config';
import { platform } from './shell';
import type { Client } from './types';

afterEach(() => {
  vi.useRealTimers();
  delete window.__VELMORA_SHELL__;
});

describe('mock mode', () => {
  it('is decided when the page loads: a shell object that appears later is not used', async () => {
    const invoke = vi.fn(() => Promise.resolve('from the shell'));
    window.__VELMORA_SHELL__ = { invoke, listen: vi.fn(), openFile: vi.fn(), openUrl: vi.fn(), startDrag: vi.fn() };
    const clients = await api.clientsList();
    expect(invoke).not.toHaveBeenCalled();
    expect(clients).toHaveLength(6);
  });

  it('answers the platform operations with a readable refusal', async () => {
    await expect(platform.openFile({ name: 'Paket', extensions: ['velmora'] })).rejects.toThrow(
      'Dateiauswahl nur in der Desktop-App verfügbar');
    await expect(platform.openUrl('https://example.com')).rejects.toThrow('Links öffnen nur in der Desktop-App verfügbar');
    expect(() => platform.startDrag()).not.toThrow();
  });

  it('answers every command after 40 ms, unknown ones and client_create with null', async () => {
    vi.useFakeTimers();
    const settled = vi.fn();
    const calls = [api.clientCreate({ name: 'x', short_name: 'X', category: null, brand_color: '' }), api.packageExport('01', '/tmp')];
    Promise.all(calls).then(settled);
    await vi.advanceTimersByTimeAsync(39);
    expect(settled).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(settled).toHaveBeenCalledWith([null, null]);
  });

  it('serves the demo library', async () => {
    const [clients, groups, assets, info, prefs, account, hits] = await Promise.all([
      api.clientsList(), api.colorsForClient('06'), api.assetsForClient('02', 'font'),
      api.libraryInfo(), api.themeGet(), api.accountStatus(), api.searchGlobal('dön'),
    ]);
    expect(clients.map((c) => `${c.id} ${c.short_name} ${c.status}`)).toEqual([
      '01 DM active', '02 AU active', '03 NC in-review', '04 VF active', '05 MC active', '06 KG archived',
    ]);
    const first = clients[0] as Client;
    expect([first.favorite, first.pinned, first.tags]).toEqual([true, true, ['restaurant', 'berlin', 'food']]);
    expect(clients.slice(1).every((c) => !c.favorite && !c.pinned && c.notes === null)).toBe(true);
    expect(groups.map((g) => [g.id, g.kind, g.colors.length])).toEqual([
      ['g1', 'primary', 2], ['g2', 'accent', 4], ['g3', 'neutral', 2],
    ]);
    expect(groups[0].colors[0]).toEqual({
      id: 'c1', name: 'Döner Red', hex: '#D7382B', rgb: [215, 56, 43], hsl: [4, 67, 51], notes: null,
    });
    expect(assets.map((a) => [a.id, a.sub_kind, a.bytes, a.kind, a.format])).toEqual([
      ['a1', 'main', 4892, 'logo', 'SVG'], ['a2', 'white', 4742, 'logo', 'SVG'], ['a3', 'icon', 1340, 'logo', 'SVG'],
    ]);
    expect(info).toMatchObject({ client_count: 6, asset_count: 12847, bytes_used: 40950000000, sdk: 'VLMSDK_v1' });
    expect(prefs).toEqual({ theme: 'auto', accent: 'lavender' });
    expect(account).toEqual({ signed_in: false, user: null, server: DEFAULT_SERVER });
    expect(hits).toEqual([]);
  });

  it('hands out copies, so a changed answer does not leak into the next one', async () => {
    const list = await api.clientsList();
    list[0].name = 'changed';
    expect((await api.clientsList())[0].name).toBe('Dönermeister');
  });
});
