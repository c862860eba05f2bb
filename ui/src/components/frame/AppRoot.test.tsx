// Start-up: the splash schedule, when the frame appears, and the keyboard shortcuts.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../../lib/api';
import type { AccountStatus } from '../../lib/types';
import { deferred, resetStore } from '../../test/helpers';
import { useAppStore } from '../../store/appStore';
import { AppRoot } from './AppRoot';
import { Splash } from './Splash';

beforeEach(() => {
  resetStore();
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

describe('Splash', () => {
  it('fades out at the hold time, is gone 280 ms later and reports once', () => {
    const done = vi.fn();
    const { container, rerender } = render(<Splash onDone={done} />);
    const phase = () => container.querySelector('.splash')?.getAttribute('data-phase') ?? 'gone';
    expect(phase()).toBe('in');
    act(() => vi.advanceTimersByTime(600));
    rerender(<Splash onDone={done} />); // a redraw does not restart the schedule
    act(() => vi.advanceTimersByTime(499));
    expect(phase()).toBe('in');
    act(() => vi.advanceTimersByTime(1));
    expect(phase()).toBe('out');
    act(() => vi.advanceTimersByTime(279));
    expect(done).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(phase()).toBe('gone');
    act(() => vi.advanceTimersByTime(5000));
    expect(done).toHaveBeenCalledTimes(1);
  });
});

describe('AppRoot start-up', () => {
  function stubStartUp(account: Promise<AccountStatus>) {
    vi.spyOn(api, 'themeGet').mockResolvedValue({ theme: 'dark', accent: 'violet' });
    vi.spyOn(api, 'themeSet').mockResolvedValue(null);
    vi.spyOn(api, 'accountStatus').mockReturnValue(account);
    vi.spyOn(api, 'clientsList').mockResolvedValue([]);
  }
  const frameShown = () => document.querySelector('.app-root') !== null;

  it('shows the frame 1380 ms after start when the account came earlier', async () => {
    stubStartUp(Promise.resolve({ signed_in: false, user: null, server: 's' }));
    render(<AppRoot />);
    await act(async () => vi.advanceTimersByTimeAsync(1379));
    expect(frameShown()).toBe(false);
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(frameShown()).toBe(true);
  });

  it('waits for a late account status after the splash', async () => {
    const account = deferred<AccountStatus>();
    stubStartUp(account.promise);
    render(<AppRoot />);
    await act(async () => vi.advanceTimersByTimeAsync(3000));
    expect(frameShown()).toBe(false);
    expect(document.querySelector('.splash')).toBeNull();
    await act(async () => account.resolve({ signed_in: false, user: null, server: 's' }));
    expect(frameShown()).toBe(true);
  });

  it('applies and writes back the stored appearance, one key per call', async () => {
    stubStartUp(Promise.resolve({ signed_in: false, user: null, server: 's' }));
    render(<AppRoot />);
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(document.documentElement.dataset.theme).toBe('dark');
    expect(document.documentElement.dataset.accent).toBe('violet');
    expect(api.themeSet).toHaveBeenCalledWith('dark', undefined);
    expect(api.themeSet).toHaveBeenCalledWith(undefined, 'violet');
  });

  it('opens the palette with Ctrl+K or Cmd+K even from a text field, and Escape closes it', async () => {
    stubStartUp(Promise.resolve({ signed_in: false, user: null, server: 's' }));
    render(<AppRoot />);
    await act(async () => vi.advanceTimersByTimeAsync(1400));
    const field = document.createElement('input');
    document.body.appendChild(field);
    field.focus();
    act(() => useAppStore.setState({ searchQuery: 'old' }));
    const event = new KeyboardEvent('keydown', { key: 'k', metaKey: true, bubbles: true, cancelable: true });
    act(() => {
      field.dispatchEvent(event);
    });
    expect(event.defaultPrevented).toBe(true);
    expect(useAppStore.getState()).toMatchObject({ searchOpen: true, searchQuery: '' });
    expect(screen.getByPlaceholderText('Search clients, colors, fonts, logos, files…')).toBeTruthy();
    act(() => {
      fireEvent.keyDown(window, { key: 'Escape' });
    });
    expect(useAppStore.getState().searchOpen).toBe(false);
    act(() => {
      fireEvent.keyDown(window, { key: 'k', ctrlKey: true });
    });
    expect(useAppStore.getState().searchOpen).toBe(true);
    field.remove();
  });

  it('Escape closes neither the account sheet nor a dialog, and Ctrl+K opens no palette under either', async () => {
    stubStartUp(Promise.resolve({ signed_in: false, user: null, server: 's' }));
    render(<AppRoot />);
    await act(async () => vi.advanceTimersByTimeAsync(1400));
    const ctrlK = () => act(() => {
      fireEvent.keyDown(document.activeElement ?? window, { key: 'k', ctrlKey: true });
    });
    const escape = () => act(() => {
      fireEvent.keyDown(document.activeElement ?? window, { key: 'Escape' });
    });

    act(() => useAppStore.getState().setAccountSheetOpen(true));
    ctrlK();
    expect(useAppStore.getState().searchOpen).toBe(false);
    escape();
    expect(useAppStore.getState().accountSheetOpen).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Schließen' }));
    expect(screen.queryByRole('dialog', { name: 'Account' })).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Neuer Kunde' }));
    ctrlK();
    escape();
    expect(screen.getByRole('dialog', { name: 'Neuer Kunde' })).toBeTruthy();
    expect(useAppStore.getState().searchOpen).toBe(false);
    fireEvent.click(screen.getByRole('button', { name: 'Abbrechen' }));
    ctrlK();
    expect(useAppStore.getState().searchOpen).toBe(true);
  });
});
