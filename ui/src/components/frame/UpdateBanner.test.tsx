// The update banner driven by the two update events.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../../lib/api';
import { platform } from '../../lib/shell';
import { resetStore } from '../../test/helpers';
import { useAppStore } from '../../store/appStore';
import { UpdateBanner } from './UpdateBanner';

type Cb = (payload: unknown) => void;
let listeners: Map<string, Cb>;
let unlistened: string[];

beforeEach(() => {
  resetStore();
  listeners = new Map();
  unlistened = [];
  vi.spyOn(platform, 'listen').mockImplementation(async (event: string, cb: Cb) => {
    listeners.set(event, cb);
    return () => unlistened.push(event);
  });
});

const emit = (event: string, payload: unknown) => act(() => listeners.get(event)!(payload));
const offer = { available: true, version: '1.1.0', notes: null, current: '1.0.4' };

describe('UpdateBanner', () => {
  it('appears on update-available, hides with ×, and comes back on the next event', async () => {
    const { unmount } = render(<UpdateBanner />);
    await act(async () => {});
    expect(screen.queryByRole('region')).toBeNull();
    emit('update-available', { ...offer, available: false });
    expect(screen.queryByRole('region')).toBeNull();
    emit('update-available', offer);
    expect(screen.getByText('Neue Version verfügbar: Velmora 1.1.0')).toBeTruthy();
    expect(screen.getByText('Update wird beim Klick installiert und die App neu gestartet.')).toBeTruthy();
    fireEvent.click(screen.getByTitle('Später'));
    expect(screen.queryByRole('region')).toBeNull();
    emit('update-available', { ...offer, notes: 'Schneller Import' });
    expect(screen.getByText('Schneller Import')).toBeTruthy();
    unmount();
    expect(unlistened.sort()).toEqual(['update-available', 'update-progress']);
  });

  it('shows the rounded progress while installing and reports a failed installation', async () => {
    let fail: (e: unknown) => void = () => {};
    vi.spyOn(api, 'updaterInstall').mockReturnValue(new Promise((_, rej) => (fail = rej)));
    render(<UpdateBanner />);
    await act(async () => {});
    emit('update-available', offer);
    fireEvent.click(screen.getByText('Jetzt installieren'));
    emit('update-progress', { downloaded: 10, percent: 41.6, total: 24 });
    expect(screen.getByText('Lade Update herunter… 42%')).toBeTruthy();
    expect((screen.getByText('42%') as HTMLButtonElement).disabled).toBe(true);
    expect(screen.queryByTitle('Später')).toBeNull();
    await act(async () => fail(new Error('signature mismatch')));
    expect(useAppStore.getState().toast).toBe('Update fehlgeschlagen: signature mismatch');
    expect(screen.getByText('Jetzt installieren')).toBeTruthy();
  });

  it('stays hidden without the shell’s events', async () => {
    vi.mocked(platform.listen).mockRejectedValue(new Error('Ereignisse nur in der Desktop-App verfügbar'));
    render(<UpdateBanner />);
    await act(async () => {});
    expect(screen.queryByRole('region')).toBeNull();
  });
});
