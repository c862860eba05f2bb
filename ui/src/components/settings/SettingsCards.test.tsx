// The settings cards that talk to the native side: Adobe integration and updates.
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../../lib/api';
import type { AdobeStatus, UpdateInfo } from '../../lib/types';
import { deferred, resetStore } from '../../test/helpers';
import { useAppStore } from '../../store/appStore';
import { AdobeIntegrationCard } from './AdobeIntegrationCard';
import { UpdatesCard } from './UpdatesCard';

beforeEach(() => resetStore());

const row = (label: string) => screen.getByRole('group', { name: label });
const toast = () => useAppStore.getState().toast;

describe('AdobeIntegrationCard', () => {
  it('stays at "Lade Adobe-Status…" while the status is null, as the mock answers', async () => {
    vi.spyOn(api, 'adobeInstallStatus').mockResolvedValue(null as unknown as AdobeStatus);
    render(<AdobeIntegrationCard />);
    await act(async () => {});
    expect(screen.getByText('Lade Adobe-Status…')).toBeTruthy();
  });

  it('falls back to its fixed status when the status command fails', async () => {
    vi.spyOn(api, 'adobeInstallStatus').mockRejectedValue(new Error('HOME dir not available'));
    render(<AdobeIntegrationCard />);
    await screen.findByText('Adobe Integration');
    for (const label of ['Photoshop', 'After Effects']) {
      expect(within(row(label)).getByText('Erkannt: 2024')).toBeTruthy();
      expect(within(row(label)).getByRole('button', { name: 'Installieren' })).toBeTruthy();
    }
    expect(within(row('Premiere Pro')).getByText('nicht erkannt')).toBeTruthy();
    expect(within(row('Premiere Pro')).queryByRole('button')).toBeNull();
  });

  it('installs one target at a time, then reloads; failures carry their prefixes', async () => {
    const installed: AdobeStatus = {
      photoshop: { detected: true, versions: ['2023', '2024'], plugin_installed: true, plugin_path: '/p' },
      after_effects: { detected: true, versions: ['2024'], plugin_installed: false, plugin_path: '/a' },
      premiere: { detected: false, versions: [], plugin_installed: false, plugin_path: '/r' },
    };
    const status = vi.spyOn(api, 'adobeInstallStatus').mockResolvedValue(installed);
    const pending = deferred<null>();
    const install = vi.spyOn(api, 'adobeInstall').mockReturnValue(pending.promise);
    render(<AdobeIntegrationCard />);
    await screen.findByText('Erkannt: 2023, 2024');
    expect(within(row('Photoshop')).getByText('· installiert')).toBeTruthy();
    fireEvent.click(within(row('After Effects')).getByRole('button', { name: 'Installieren' }));
    expect(install).toHaveBeenCalledWith('after-effects');
    expect(within(row('After Effects')).getByRole('button', { name: 'Installiere…' })).toBeTruthy();
    expect((within(row('Photoshop')).getByRole('button', { name: 'Entfernen' }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => pending.resolve(null));
    expect(toast()).toBe('After Effects-Panel installiert · Adobe-App neu starten');
    expect(status).toHaveBeenCalledTimes(2);

    vi.spyOn(api, 'adobeUninstall').mockRejectedValue(new Error('Permission denied (os error 13)'));
    fireEvent.click(within(row('Photoshop')).getByRole('button', { name: 'Entfernen' }));
    await waitFor(() => expect(toast()).toBe('Fehler: Permission denied (os error 13)'));
    install.mockRejectedValue(new Error('Unknown Adobe target: x'));
    fireEvent.click(within(row('After Effects')).getByRole('button', { name: 'Installieren' }));
    await waitFor(() => expect(toast()).toBe('Installation fehlgeschlagen: Unknown Adobe target: x'));
  });
});

describe('UpdatesCard', () => {
  const none: UpdateInfo = { available: false, version: null, notes: null, current: '1.0.4' };

  it('shows "Aktuell" after a check without update and keeps it when a later check fails', async () => {
    const check = vi.spyOn(api, 'updaterCheck').mockResolvedValue(none);
    render(<UpdatesCard info={null} />);
    expect(screen.getByText('1.0.0')).toBeTruthy();
    expect(screen.queryByText('Status')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Nach Updates suchen' }));
    await screen.findByText('Aktuell');
    expect(toast()).toBe('Du nutzt bereits die neueste Version.');
    check.mockRejectedValue(new Error('error sending request'));
    fireEvent.click(screen.getByRole('button', { name: 'Nach Updates suchen' }));
    await waitFor(() => expect(toast()).toBe('Update-Server nicht erreichbar: error sending request'));
    expect(screen.getByText('Aktuell')).toBeTruthy();
  });

  it('offers the found update and reports a failed installation', async () => {
    vi.spyOn(api, 'updaterCheck').mockResolvedValue({ available: true, version: '1.1.0', notes: 'Neu: Sync', current: '1.0.4' });
    vi.spyOn(api, 'updaterInstall').mockRejectedValue(new Error('No update available'));
    render(<UpdatesCard info={null} />);
    fireEvent.click(screen.getByRole('button', { name: 'Nach Updates suchen' }));
    await screen.findByText('Neu: Sync');
    expect(screen.getByText('Verfügbare Version').nextSibling!.textContent).toBe('1.1.0 · neu');
    fireEvent.click(screen.getByRole('button', { name: 'Update installieren & neu starten' }));
    await waitFor(() => expect(toast()).toBe('Update fehlgeschlagen: No update available'));
    expect((screen.getByRole('button', { name: 'Update installieren & neu starten' }) as HTMLButtonElement).disabled).toBe(false);
  });
});
