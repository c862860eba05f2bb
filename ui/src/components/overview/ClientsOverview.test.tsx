// The overview: counts, filters and the package import. The toast's timer runs on the
// fake clock, so no check races the 2.4 s after which a toast goes.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../../lib/api';
import { platform } from '../../lib/shell';
import { makeClient, resetStore } from '../../test/helpers';
import { useAppStore } from '../../store/appStore';
import { ClientsOverview } from './ClientsOverview';

const clients = [
  makeClient({ id: '1', name: 'Alpha', status: 'active' }),
  makeClient({ id: '2', name: 'Beta', status: 'in-review', brand_color: null }),
  makeClient({ id: '3', name: 'Gamma', status: 'active' }),
];

beforeEach(() => {
  vi.useFakeTimers();
  resetStore({ clients });
});
afterEach(() => vi.useRealTimers());

/** Lets every settled promise of the click's chain run, without moving the clock. */
const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
const toast = () => useAppStore.getState().toast;

const cardNames = () => Array.from(document.querySelectorAll('.client-card-name')).map((e) => e.textContent);

describe('ClientsOverview', () => {
  it('counts and filters by status', () => {
    render(<ClientsOverview />);
    expect(screen.getByText('3 clients · 2 active · all stored locally')).toBeTruthy();
    expect(cardNames()).toEqual(['Alpha', 'Beta', 'Gamma']);
    expect(screen.getByText('in review')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'In Review' }));
    expect(cardNames()).toEqual(['Beta']);
    fireEvent.click(screen.getByRole('button', { name: 'Archived' }));
    expect(screen.getByText('Noch keine Kunden')).toBeTruthy();
  });

  it('imports a package: reload, open, toast', async () => {
    const openFile = vi.spyOn(platform, 'openFile').mockResolvedValue('/home/u/Dm.velmora');
    const imp = vi.spyOn(api, 'packageImport').mockResolvedValue({ client_id: '9', name: 'Dönermeister', counts: {} });
    vi.spyOn(api, 'clientsList').mockResolvedValue([...clients, makeClient({ id: '9' })]);
    render(<ClientsOverview />);
    fireEvent.click(screen.getByRole('button', { name: '.velmora importieren' }));
    await settle();
    expect(toast()).toBe('Dönermeister importiert');
    expect(openFile).toHaveBeenCalledWith({ name: 'Velmora package', extensions: ['velmora'] });
    expect(imp).toHaveBeenCalledWith('/home/u/Dm.velmora');
    expect(useAppStore.getState()).toMatchObject({ activeClientId: '9', route: 'client' });
    expect(useAppStore.getState().clients).toHaveLength(4);
    await act(() => vi.advanceTimersByTimeAsync(2399));
    expect(toast()).toBe('Dönermeister importiert');
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(toast()).toBeNull();
  });

  it('does nothing when the file dialog is cancelled', async () => {
    vi.spyOn(platform, 'openFile').mockResolvedValue(null);
    const imp = vi.spyOn(api, 'packageImport');
    render(<ClientsOverview />);
    fireEvent.click(screen.getByRole('button', { name: '.velmora importieren' }));
    await settle();
    expect(imp).not.toHaveBeenCalled();
    expect(toast()).toBeNull();
  });

  it.each([
    ['the import', () => vi.spyOn(api, 'packageImport').mockRejectedValue(new Error('manifest.json fehlt'))],
    ['the file dialog', () => vi.spyOn(platform, 'openFile').mockRejectedValue(new Error('manifest.json fehlt'))],
  ])('reports a failure of %s with its prefix', async (_what, arrange) => {
    vi.spyOn(platform, 'openFile').mockResolvedValue('/p.velmora');
    arrange();
    render(<ClientsOverview />);
    fireEvent.click(screen.getByRole('button', { name: '.velmora importieren' }));
    await settle();
    expect(toast()).toBe('Import fehlgeschlagen: manifest.json fehlt');
  });
});
