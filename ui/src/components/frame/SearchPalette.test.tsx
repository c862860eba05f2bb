// The search palette: only the latest query's answer is shown, one request out at a time,
// grouping, picking by click and by keyboard.
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../../lib/api';
import type { SearchHit } from '../../lib/types';
import { deferred, resetStore, type Deferred } from '../../test/helpers';
import { useAppStore } from '../../store/appStore';
import { SearchPalette } from './SearchPalette';

const hit = (kind: string, id: string, label: string, client_id: string | null = null, swatch: string | null = null): SearchHit =>
  ({ kind, id, label, sub: null, client_id, swatch });

let pending: Map<string, Deferred<SearchHit[]>>;

beforeEach(() => {
  resetStore({ searchOpen: true });
  pending = new Map();
  vi.spyOn(api, 'searchGlobal').mockImplementation((q: string) => {
    const d = deferred<SearchHit[]>();
    pending.set(q, d);
    return d.promise;
  });
});

const input = () => screen.getByPlaceholderText('Search clients, colors, fonts, logos, files…');
const type = (text: string) => fireEvent.change(input(), { target: { value: text } });
const labels = () => screen.queryAllByRole('option').map((b) => b.textContent);

describe('SearchPalette', () => {
  it('drops the answer to an older query and sends only the latest query typed meanwhile', async () => {
    render(<SearchPalette />);
    type('a');
    type('ab');
    type('abe');
    expect(vi.mocked(api.searchGlobal).mock.calls).toEqual([['a', 40]]);
    await act(async () => pending.get('a')!.resolve([hit('client', '2', 'Aurora')]));
    expect(labels()).toEqual([]);
    expect(vi.mocked(api.searchGlobal).mock.calls).toEqual([['a', 40], ['abe', 40]]);
    await act(async () => pending.get('abe')!.resolve([hit('client', '1', 'Abend')]));
    expect(labels()).toEqual(['AAbendclient']);
  });

  it('drops an answer that arrives after the palette closed', async () => {
    render(<SearchPalette />);
    type('dö');
    act(() => useAppStore.getState().setSearchOpen(false));
    await act(async () => pending.get('dö')!.resolve([hit('client', '1', 'Dönermeister')]));
    act(() => useAppStore.setState({ searchOpen: true }));
    expect(labels()).toEqual([]);
  });

  it('sends the query untrimmed, keeps results on failure and while a request is pending', async () => {
    render(<SearchPalette />);
    type(' nord ');
    expect(api.searchGlobal).toHaveBeenCalledWith(' nord ', 40);
    await act(async () => pending.get(' nord ')!.resolve([hit('client', '3', 'Nordlys Coffee')]));
    type(' nordl');
    expect(api.searchGlobal).toHaveBeenCalledWith(' nordl', 40);
    expect(labels()).toEqual(['NNordlys Coffeeclient']);
    await act(async () => pending.get(' nordl')!.reject(new Error('fts5: syntax error')));
    expect(labels()).toEqual(['NNordlys Coffeeclient']);
    expect(screen.queryByText('No matches found')).toBeNull();
  });

  it('shows nothing for a blank query and "No matches found" for an empty answer', async () => {
    render(<SearchPalette />);
    type('   ');
    expect(api.searchGlobal).not.toHaveBeenCalled();
    expect(screen.queryByText('No matches found')).toBeNull();
    type('zzz');
    await act(async () => pending.get('zzz')!.resolve([]));
    expect(screen.getByText('No matches found')).toBeTruthy();
  });

  it('groups by kind in order of first occurrence', async () => {
    render(<SearchPalette />);
    type('d');
    await act(async () =>
      pending.get('d')!.resolve([
        hit('color', 'c1', 'Döner Red', '01', '#D7382B'),
        hit('client', '01', 'Dönermeister', '01'),
        hit('color', 'c6', 'Chili', '01', '#A41E18'),
        hit('asset', 'a1', 'DM Mark', '01'),
      ]),
    );
    const rows = Array.from(screen.getByRole('listbox').querySelectorAll('.search-row')).map((r) => r.textContent);
    expect(rows).toEqual(['Colors', 'Döner Redcolor', 'Chilicolor', 'Clients', 'DDönermeisterclient', 'Assets', 'DDM Markasset']);
    // Each hit tells its place among all hits, in the order shown.
    expect(screen.getAllByRole('option').map((o) => [o.getAttribute('aria-posinset'), o.getAttribute('aria-setsize')]))
      .toEqual([['1', '4'], ['2', '4'], ['3', '4'], ['4', '4']]);
  });

  it('opens the hit’s client, or only closes for a hit without one', async () => {
    resetStore({ searchOpen: true, route: 'settings' });
    render(<SearchPalette />);
    type('x');
    await act(async () =>
      pending.get('x')!.resolve([hit('color', 'c9', 'Loose', null, '#000'), hit('asset', 'a1', 'Mark', '04')]),
    );
    fireEvent.click(screen.getByText('Loose'));
    expect(useAppStore.getState()).toMatchObject({ searchOpen: false, route: 'settings', activeClientId: null });
    act(() => useAppStore.setState({ searchOpen: true }));
    fireEvent.click(screen.getByText('Mark'));
    expect(useAppStore.getState()).toMatchObject({ searchOpen: false, route: 'client', activeClientId: '04' });
  });

  it('moves the selection with the arrow keys, keeps the focus in the field and opens the hit with Enter', async () => {
    resetStore({ searchOpen: true, route: 'settings' });
    render(<SearchPalette />);
    type('n');
    await act(async () =>
      pending.get('n')!.resolve([hit('client', '1', 'Nordlys', '1'), hit('client', '2', 'Nova', '2'), hit('color', 'c', 'Navy', '2')]),
    );
    const selected = () => screen.getAllByRole('option').filter((o) => o.getAttribute('aria-selected') === 'true').map((o) => o.id);
    const field = input();
    expect(selected()).toEqual([field.getAttribute('aria-activedescendant')]);
    fireEvent.keyDown(field, { key: 'ArrowDown' });
    fireEvent.keyDown(field, { key: 'ArrowDown' });
    fireEvent.keyDown(field, { key: 'ArrowDown' });
    expect(within(document.getElementById(selected()[0])!).getByText('Navy')).toBeTruthy();
    fireEvent.keyDown(field, { key: 'ArrowUp' });
    expect(document.activeElement).toBe(field);
    expect(field.getAttribute('aria-activedescendant')).toBe(selected()[0]);
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(useAppStore.getState()).toMatchObject({ searchOpen: false, route: 'client', activeClientId: '2' });
    expect(useAppStore.getState().headingFocusRequests).toBe(1);
  });

  it('closes on a backdrop click but not on a click inside the panel', () => {
    const { container } = render(<SearchPalette />);
    fireEvent.click(input());
    expect(useAppStore.getState().searchOpen).toBe(true);
    fireEvent.click(container.querySelector('.search-backdrop')!);
    expect(useAppStore.getState().searchOpen).toBe(false);
  });
});
