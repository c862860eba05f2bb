// The wrappers against a fake shell: the exact command names and argument objects.
import { beforeAll, describe, expect, it, vi } from 'vitest';

const invoke = vi.fn((_cmd: string, _args: Record<string, unknown>) => Promise.resolve(null as unknown));
let api: typeof import('./api').api;
let isShell: boolean;

beforeAll(async () => {
  window.__VELMORA_SHELL__ = {
    invoke: (cmd, args) => invoke(cmd, args),
    listen: vi.fn(),
    openFile: vi.fn(),
    openUrl: vi.fn(),
    startDrag: vi.fn(),
  };
  vi.resetModules();
  ({ api } = await import('./api'));
  ({ isShell } = await import('./shell'));
});

type Call = [method: string, args: unknown[], cmd: string, sent: Record<string, unknown>];

const payload = { name: 'N', short_name: 'NN', category: null, brand_color: '#fff' };
const asset = { client_id: 'c', kind: 'logo', source_path: '/tmp/a.svg' };

// Every method, in the order the object must list them.
const CALLS: Call[] = [
  ['libraryInfo', [], 'library_info', {}],
  ['clientsList', [], 'clients_list', {}],
  ['clientGet', ['i'], 'client_get', { id: 'i' }],
  ['clientCreate', [payload], 'client_create', { payload }],
  ['clientUpdate', [{ id: 'i', pinned: true }], 'client_update', { payload: { id: 'i', pinned: true } }],
  ['clientDelete', ['i'], 'client_delete', { id: 'i' }],
  ['colorsForClient', ['c'], 'colors_for_client', { clientId: 'c' }],
  ['colorCreate', [{ client_id: 'c', name: 'R', hex: '#f00', kind: 'accent' }], 'color_create',
    { payload: { client_id: 'c', name: 'R', hex: '#f00', kind: 'accent' } }],
  ['colorDelete', ['i'], 'color_delete', { id: 'i' }],
  ['assetsForClient', ['c', 'font'], 'assets_for_client', { clientId: 'c', kind: 'font' }],
  ['assetReveal', ['ab12'], 'asset_reveal', { sha256: 'ab12' }],
  ['assetCreateFromFile', [asset], 'asset_create_from_file', { payload: asset }],
  ['assetDelete', ['i'], 'asset_delete', { id: 'i' }],
  ['clientSyncToCloud', ['c'], 'client_sync_to_cloud', { clientId: 'c' }],
  ['searchGlobal', ['dö'], 'search_global', { q: 'dö', limit: 40 }],
  ['packageImport', ['/p.velmora'], 'package_import', { path: '/p.velmora' }],
  ['packageExport', ['c', '/out'], 'package_export', { clientId: 'c', dest: '/out' }],
  ['themeGet', [], 'theme_get', {}],
  ['themeSet', ['dark', undefined], 'theme_set', { theme: 'dark' }],
  ['adobeInstallStatus', [], 'adobe_install_status', {}],
  ['adobeInstall', ['photoshop'], 'adobe_install', { target: 'photoshop' }],
  ['adobeUninstall', ['premiere'], 'adobe_uninstall', { target: 'premiere' }],
  ['updaterCheck', [], 'updater_check', {}],
  ['updaterInstall', [], 'updater_install_and_restart', {}],
  ['accountStatus', [], 'account_status', {}],
  ['accountSignin', ['a@b.c', 'pw', ' https://x/ '], 'account_signin',
    { email: 'a@b.c', password: 'pw', server: ' https://x/ ' }],
  ['accountSignup', ['a@b.c', 'pw', 'Ada L', 'ada', undefined], 'account_signup',
    { email: 'a@b.c', password: 'pw', fullName: 'Ada L', handle: 'ada' }],
  ['accountSignout', [], 'account_signout', {}],
  ['accountSetServer', ['https://y'], 'account_set_server', { server: 'https://y' }],
];

describe('api through the shell', () => {
  it('is in shell mode when the shell object exists', () => {
    expect(isShell).toBe(true);
  });

  it('lists the 29 methods in command order', () => {
    expect(Object.keys(api)).toEqual(CALLS.map((c) => c[0]));
  });

  it.each(CALLS)('%s sends its command and argument object', async (method, args, cmd, sent) => {
    invoke.mockClear();
    const fn = (api as unknown as Record<string, (...a: unknown[]) => Promise<unknown>>)[method];
    await fn(...args);
    expect(invoke).toHaveBeenCalledTimes(1);
    const [gotCmd, gotArgs] = invoke.mock.calls[0];
    expect(gotCmd).toBe(cmd);
    // Keys left undefined are absent, not null.
    expect(gotArgs).toStrictEqual(sent);
  });

  it('sends an explicit limit unchanged', async () => {
    invoke.mockClear();
    await api.searchGlobal('x', 5);
    expect(invoke.mock.calls[0][1]).toStrictEqual({ q: 'x', limit: 5 });
  });

  it('resolves with the result and rejects with the command error unchanged', async () => {
    invoke.mockResolvedValueOnce([{ id: '01' }]);
    await expect(api.clientsList()).resolves.toEqual([{ id: '01' }]);
    const err = new Error('Name darf nicht leer sein');
    invoke.mockRejectedValueOnce(err);
    await expect(api.clientCreate(payload)).rejects.toBe(err);
  });
});
