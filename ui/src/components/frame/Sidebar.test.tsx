// Sidebar highlighting and status dots, and the account button's two faces.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { makeClient, resetStore, signedIn } from '../../test/helpers';
import { useAppStore } from '../../store/appStore';
import { AccountButton } from './AccountButton';
import { Sidebar } from './Sidebar';

const clients = [
  makeClient({ id: '1', name: 'Alpha', status: 'active' }),
  makeClient({ id: '2', name: 'Beta', status: 'in-review' }),
  makeClient({ id: '3', name: 'Gamma', status: 'paused' }),
];

beforeEach(() => resetStore({ clients }));

const current = () => screen.getAllByRole('button').filter((b) => b.getAttribute('aria-current') === 'page').map((b) => b.textContent);

describe('Sidebar', () => {
  it('highlights "All Clients" without an active client, also on the settings page', () => {
    render(<Sidebar />);
    act(() => useAppStore.getState().goSettings());
    expect(current()).toEqual(['All Clients3']);
  });

  it('keeps the active client highlighted on the settings page', () => {
    render(<Sidebar />);
    fireEvent.click(screen.getByRole('button', { name: /Beta/ }));
    act(() => useAppStore.getState().goSettings());
    expect(current()).toEqual(['NCBeta']);
  });

  it('colours the status dots, grey for any other status', () => {
    const { container } = render(<Sidebar />);
    const dots = Array.from(container.querySelectorAll<HTMLElement>('.status-dot')).map((d) => d.style.background);
    expect(dots).toEqual(['rgb(55, 196, 107)', 'rgb(240, 180, 41)', 'rgb(118, 117, 127)']);
  });
});

describe('AccountButton', () => {
  it('invites to sign in, or shows the handle and initials when signed in', () => {
    const { rerender } = render(<AccountButton />);
    expect(screen.getByTitle('Anmelden (optional)').textContent).toBe('Anmelden');
    act(() => useAppStore.setState({ account: { ...signedIn, user: { ...signedIn.user!, full_name: '  ' } } }));
    rerender(<AccountButton />);
    expect(screen.getByTitle('Account — @ada').textContent).toBe('?@ada');
    fireEvent.click(screen.getByTitle('Account — @ada'));
    expect(useAppStore.getState().accountSheetOpen).toBe(true);
  });
});
