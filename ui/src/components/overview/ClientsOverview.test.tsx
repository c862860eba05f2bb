// The overview: counts, filters and the package import.
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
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

beforeEach(() => resetStore({ clients }));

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
    await waitFor(() => expect(useAppStore.getState().toast).toBe('Dönermeister importiert'));
    expect(openFile).toHaveBeenCalledWith({ name: 'Velmora package', extensions: ['velmora'] });
    expect(imp).toHaveBeenCalledWith('/home/u/Dm.velmora');
    expect(useAppStore.getState()).toMatchObject({ activeClientId: '9', route: 'client' });
    expect(useAppStore.getState().clients).toHaveLength(4);
  });

  it('does nothing when the file dialog is cancelled', async () => {
    vi.spyOn(platform, 'openFile').mockResolvedValue(null);
    const imp = vi.spyOn(api, 'packageImport');
    render(<ClientsOverview />);
    fireEvent.click(screen.getByRole('button', { name: '.velmora importieren' }));
    await new Promise((r) => setTimeout(r, 0));
    expect(imp).not.toHaveBeenCalled();
    expect(useAppStore.getState().toast).toBeNull();
  });

  it.each([
    ['the import', () => vi.spyOn(api, 'packageImport').mockRejectedValue(new Error('manifest.json fehlt'))],
    ['the file dialog', () => vi.spyOn(platform, 'openFile').mockRejectedValue(new Error('manifest.json fehlt'))],
  ])('reports a failure of %s with its prefix', async (_what, arrange) => {
    vi.spyOn(platform, 'openFile').mockResolvedValue('/p.velmora');
    arrange();
    render(<ClientsOverview />);
    fireEvent.click(screen.getByRole('button', { name: '.velmora importieren' }));
    await waitFor(() => expect(useAppStore.getState().toast).toBe('Import fehlgeschlagen: manifest.json fehlt'));
  });
});
