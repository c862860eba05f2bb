// Store actions and their failure rules.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../lib/api';
import { DEFAULT_SERVER } from '../lib/config';
import { makeClient, resetStore, signedIn } from '../test/helpers';
import { TOAST_MS, useAppStore } from './appStore';

const store = () => useAppStore.getState();

interface NodeLike {
  on(event: string, cb: (...args: unknown[]) => void): void;
  off(event: string, cb: (...args: unknown[]) => void): void;
}

beforeEach(() => resetStore());
afterEach(() => vi.useRealTimers());

describe('navigation and search state', () => {
  it('opens a client on its overview tab and goes back', () => {
    store().setTab('colors');
    store().openClient('03');
    expect(store()).toMatchObject({ activeClientId: '03', route: 'client', tab: 'overview' });
    store().goSettings();
    expect(store()).toMatchObject({ route: 'settings', activeClientId: '03' });
    store().goOverview();
    expect(store()).toMatchObject({ route: 'overview', activeClientId: null });
  });

  it('empties the query when the palette opens and keeps it when it closes', () => {
    store().setSearchQuery('dön');
    store().setSearchOpen(false);
    expect(store().searchQuery).toBe('dön');
    store().setSearchOpen(true);
    expect(store()).toMatchObject({ searchOpen: true, searchQuery: '' });
  });
});

describe('loadClients and refreshAccount', () => {
  it('keeps the list and rejects when the list fails', async () => {
    const kept = [makeClient()];
    resetStore({ clients: kept });
    vi.spyOn(api, 'clientsList').mockRejectedValue(new Error('DB-Fehler: locked'));
    await expect(store().loadClients()).rejects.toThrow('DB-Fehler: locked');
    expect(store().clients).toBe(kept);
  });

  it('stores the account status', async () => {
    vi.spyOn(api, 'accountStatus').mockResolvedValue(signedIn);
    await store().refreshAccount();
    expect(store().account).toEqual(signedIn);
  });

  it('falls back to signed out with the default server and still resolves', async () => {
    resetStore({ account: signedIn });
    vi.spyOn(api, 'accountStatus').mockRejectedValue(new Error('poisoned lock: another task failed inside'));
    await expect(store().refreshAccount()).resolves.toBeUndefined();
    expect(store().account).toEqual({ signed_in: false, user: null, server: DEFAULT_SERVER });
  });
});

describe('appearance', () => {
  it.each([
    ['setTheme', 'data-theme', 'dark', ['dark', undefined]],
    ['setAccent', 'data-accent', 'indigo', [undefined, 'indigo']],
  ] as const)('%s sets %s and writes only its own key, ignoring a failure', async (action, attr, value, args) => {
    // A plain stand-in rather than a spy: a spy attaches its own handler to the
    // returned promise and would hide an unhandled rejection.
    const calls: unknown[][] = [];
    const original = api.themeSet;
    api.themeSet = (...a) => {
      calls.push(a);
      return Promise.reject(new Error('writing prefs.json'));
    };
    const unhandled = vi.fn();
    const proc = (globalThis as unknown as { process: NodeLike }).process;
    proc.on('unhandledRejection', unhandled);
    try {
      (store()[action] as (v: string) => void)(value);
      expect(document.documentElement.getAttribute(attr)).toBe(value);
      expect(calls).toEqual([args]);
      // A rejection nobody handles is reported once the current task's microtasks have
      // run: one turn of the event loop later, not after any length of time.
      await new Promise((r) => setTimeout(r, 0));
      expect(unhandled).not.toHaveBeenCalled();
    } finally {
      proc.off('unhandledRejection', unhandled);
      api.themeSet = original;
    }
  });
});

describe('setToast timer', () => {
  beforeEach(() => vi.useFakeTimers());

  it('clears a text after 2400 ms', () => {
    store().setToast('Farbe gelöscht');
    vi.advanceTimersByTime(TOAST_MS - 1);
    expect(store().toast).toBe('Farbe gelöscht');
    vi.advanceTimersByTime(1);
    expect(store().toast).toBeNull();
  });

  it('leaves a newer text alone', () => {
    store().setToast('Importiere…');
    vi.advanceTimersByTime(1000);
    store().setToast('Dönermeister importiert');
    vi.advanceTimersByTime(TOAST_MS - 1000);
    expect(store().toast).toBe('Dönermeister importiert');
    vi.advanceTimersByTime(1000);
    expect(store().toast).toBeNull();
  });

  it('clears the same text shown twice at the first showing’s time', () => {
    store().setToast('Copied #D7382B');
    vi.advanceTimersByTime(1000);
    store().setToast('Copied #D7382B');
    vi.advanceTimersByTime(TOAST_MS - 1000);
    expect(store().toast).toBeNull();
  });

  it('starts no timer for an empty text', () => {
    store().setToast('');
    expect(vi.getTimerCount()).toBe(0);
  });
});
