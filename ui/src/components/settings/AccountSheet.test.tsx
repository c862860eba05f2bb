// The account sheet: its modes, the form's sending and validation, and signing out.
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../../lib/api';
import { DEFAULT_SERVER } from '../../lib/config';
import { resetStore, signedIn } from '../../test/helpers';
import { useAppStore } from '../../store/appStore';
import { AccountSheet } from './AccountSheet';

const signedOut = { signed_in: false, user: null, server: '' };

beforeEach(() => {
  resetStore({ accountSheetOpen: true, account: signedOut });
});

const input = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const state = () => useAppStore.getState();

describe('AuthForm', () => {
  it('keeps typed values when switching to sign-up and sends them untrimmed with the server', async () => {
    const user = userEvent.setup();
    const signup = vi.spyOn(api, 'accountSignup').mockResolvedValue(signedIn);
    vi.spyOn(api, 'accountStatus').mockResolvedValue(signedIn);
    render(<AccountSheet />);
    expect(screen.getByText('Bei Velmora anmelden')).toBeTruthy();
    await user.type(input('E-Mail'), 'ada@example.org');
    await user.type(input('Passwort'), 'correct horse');
    await user.click(screen.getByRole('button', { name: 'Account erstellen' }));
    expect(input('E-Mail').value).toBe('ada@example.org');
    expect(input('Passwort').value).toBe('correct horse');
    await user.type(input('Vollständiger Name'), ' Ada Lovelace');
    await user.type(input('Handle'), 'ada_l');
    await user.click(screen.getAllByRole('button', { name: 'Account erstellen' }).find((b) => b.getAttribute('type') === 'submit')!);
    await waitFor(() => expect(state().toast).toBe('Account erstellt'));
    expect(signup).toHaveBeenCalledWith('ada@example.org', 'correct horse', ' Ada Lovelace', 'ada_l', DEFAULT_SERVER);
    expect(state()).toMatchObject({ accountSheetOpen: false, account: signedIn });
  });

  it.each([
    ['an upper-case letter', 'Ada'],
    ['one character', 'a'],
  ])('refuses a handle with %s before sending', async (_what, handle) => {
    const user = userEvent.setup();
    const signup = vi.spyOn(api, 'accountSignup');
    render(<AccountSheet />);
    await user.click(screen.getByRole('button', { name: 'Account erstellen' }));
    await user.type(input('Vollständiger Name'), 'Ada');
    await user.type(input('Handle'), handle);
    await user.type(input('E-Mail'), 'ada@example.org');
    await user.type(input('Passwort'), 'longenough');
    await user.click(screen.getAllByRole('button', { name: 'Account erstellen' }).find((b) => b.getAttribute('type') === 'submit')!);
    expect(input('Handle').validity.patternMismatch).toBe(true);
    expect(signup).not.toHaveBeenCalled();
  });

  it('signs in with a changed server and shows a refusal in the alert', async () => {
    const user = userEvent.setup();
    const signin = vi.spyOn(api, 'accountSignin').mockRejectedValue(new Error('E-Mail oder Passwort falsch'));
    render(<AccountSheet />);
    await user.click(screen.getByRole('button', { name: 'Server ändern (self-hosted)' }));
    expect(input('Server (optional)').value).toBe(DEFAULT_SERVER);
    await user.clear(input('Server (optional)'));
    await user.type(input('Server (optional)'), 'https://own.example/');
    await user.type(input('E-Mail'), 'ada@example.org');
    await user.type(input('Passwort'), 'longenough');
    await user.click(screen.getByRole('button', { name: 'Anmelden' }));
    expect((await screen.findByRole('alert')).textContent).toBe('E-Mail oder Passwort falsch');
    expect(signin).toHaveBeenCalledWith('ada@example.org', 'longenough', 'https://own.example/');
    expect(state().accountSheetOpen).toBe(true);
  });
});

describe('ProfileView', () => {
  beforeEach(() => resetStore({ accountSheetOpen: true, account: signedIn }));

  it('shows the profile, and "Anderes Konto" switches to sign-in while signed in', () => {
    render(<AccountSheet />);
    expect(screen.getByText('@ada · ada@example.org')).toBeTruthy();
    expect(screen.getByText('AL')).toBeTruthy();
    expect(screen.getByText('https://sync.example.org')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Anderes Konto' }));
    expect(screen.getByText('Bei Velmora anmelden')).toBeTruthy();
  });

  it('signs out, refreshes and closes; a failure goes to the toast', async () => {
    const signout = vi.spyOn(api, 'accountSignout').mockRejectedValueOnce(new Error('Netzwerkfehler'));
    vi.spyOn(api, 'accountStatus').mockResolvedValue({ signed_in: false, user: null, server: 'x' });
    render(<AccountSheet />);
    fireEvent.click(screen.getByRole('button', { name: 'Abmelden' }));
    await waitFor(() => expect(state().toast).toBe('Fehler: Netzwerkfehler'));
    expect(state().accountSheetOpen).toBe(true);
    signout.mockResolvedValueOnce({ signed_in: false, user: null, server: 'x' });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Abmelden' }));
    });
    await waitFor(() => expect(state().toast).toBe('Abgemeldet'));
    expect(state()).toMatchObject({ accountSheetOpen: false, account: { signed_in: false } });
  });
});

describe('AccountSheet mode', () => {
  it('opens in sign-in again after being left in sign-up, and follows a sign-in', () => {
    resetStore({ accountSheetOpen: true, account: signedOut });
    render(<AccountSheet />);
    fireEvent.click(screen.getByRole('button', { name: 'Account erstellen' }));
    expect(screen.getByLabelText('Handle')).toBeTruthy();
    act(() => state().setAccountSheetOpen(false));
    act(() => state().setAccountSheetOpen(true));
    expect(screen.getByText('Bei Velmora anmelden')).toBeTruthy();
    act(() => useAppStore.setState({ account: signedIn }));
    expect(screen.getByRole('button', { name: 'Abmelden' })).toBeTruthy();
  });
});
