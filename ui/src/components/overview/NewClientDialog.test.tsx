// The new-client dialog: derivation, what it sends, and how it reports failures.
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../../lib/api';
import { makeClient, resetStore } from '../../test/helpers';
import { useAppStore } from '../../store/appStore';
import { NewClientDialog } from './NewClientDialog';

const onClose = vi.fn();

beforeEach(() => {
  resetStore();
  onClose.mockReset();
  vi.spyOn(api, 'clientsList').mockResolvedValue([makeClient({ id: 'new1' })]);
});

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const submitButton = () => screen.getByRole('button', { name: /Kunde anlegen|Lege an…/ }) as HTMLButtonElement;

describe('NewClientDialog', () => {
  it('derives the short name until it has three characters', async () => {
    const user = userEvent.setup();
    render(<NewClientDialog open onClose={onClose} />);
    await user.type(field('Name'), 'Nordlys Coffee');
    expect(field('Kürzel').value).toBe('NC');
    await user.type(field('Kürzel'), 'x');
    expect(field('Kürzel').value).toBe('NCX');
    await user.type(field('Name'), ' Roasters');
    expect(field('Kürzel').value).toBe('NCX');
  });

  it('keeps the button disabled for a name of blanks', async () => {
    const user = userEvent.setup();
    render(<NewClientDialog open onClose={onClose} />);
    await user.type(field('Kürzel'), 'ab');
    await user.type(field('Name'), '   ');
    expect(submitButton().disabled).toBe(true);
  });

  it('sends the trimmed values, the short name upper-cased, no category as null, the colour as typed', async () => {
    const user = userEvent.setup();
    const create = vi.spyOn(api, 'clientCreate').mockResolvedValue('new1');
    render(<NewClientDialog open onClose={onClose} />);
    await user.type(field('Name'), '  Volt Fitness ');
    await user.clear(field('Kürzel'));
    await user.type(field('Kürzel'), 'abcd');
    expect(field('Kürzel').value).toBe('ABCD');
    const [, colorText] = screen.getAllByLabelText('Markenfarbe') as HTMLInputElement[];
    await user.clear(colorText);
    await user.type(colorText, 'red');
    await user.click(submitButton());
    expect(create).toHaveBeenCalledWith({ name: 'Volt Fitness', short_name: 'ABCD', category: null, brand_color: 'red' });
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(useAppStore.getState()).toMatchObject({
      activeClientId: 'new1', route: 'client', toast: 'Volt Fitness angelegt',
    });
    expect(useAppStore.getState().clients.map((c) => c.id)).toEqual(['new1']);
  });

  it('clears the fields after a success but keeps them after closing', async () => {
    vi.spyOn(api, 'clientCreate').mockResolvedValue('new1');
    const user = userEvent.setup();
    const { rerender } = render(<NewClientDialog open onClose={onClose} />);
    await user.type(field('Name'), 'Kanto');
    rerender(<NewClientDialog open={false} onClose={onClose} />);
    rerender(<NewClientDialog open onClose={onClose} />);
    expect(field('Name').value).toBe('Kanto');
    await user.click(submitButton());
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(field('Name').value).toBe('');
    expect(screen.getAllByLabelText('Markenfarbe').map((e) => (e as HTMLInputElement).value)).toEqual(['#8f7bf0', '#8f7bf0']);
  });

  it.each([
    ['a native error word for word', () => Promise.reject(new Error('UNIQUE constraint failed: clients.slug')), 'UNIQUE constraint failed: clients.slug'],
    ['an answer without id', () => Promise.resolve(null as unknown as string), 'Server hat keine Client-ID zurückgegeben.'],
    ['an empty error text', () => Promise.reject(new Error('')), 'Unbekannter Fehler beim Anlegen.'],
  ])('shows %s in the alert and stays open', async (_what, answer, text) => {
    vi.spyOn(api, 'clientCreate').mockImplementation(answer);
    const user = userEvent.setup();
    render(<NewClientDialog open onClose={onClose} />);
    await user.type(field('Name'), 'Mira Cosmetics');
    await user.click(submitButton());
    expect((await screen.findByRole('alert')).textContent).toBe(text);
    expect(onClose).not.toHaveBeenCalled();
    expect(submitButton().disabled).toBe(false);
  });

  it('shows the reload’s error when the client was created but the list fails', async () => {
    vi.spyOn(api, 'clientCreate').mockResolvedValue('new1');
    vi.mocked(api.clientsList).mockRejectedValue(new Error('poisoned lock: another task failed inside'));
    const user = userEvent.setup();
    render(<NewClientDialog open onClose={onClose} />);
    await user.type(field('Name'), 'Aurora');
    await user.click(submitButton());
    expect((await screen.findByRole('alert')).textContent).toBe('poisoned lock: another task failed inside');
    expect(onClose).not.toHaveBeenCalled();
  });

  it('closes on a backdrop click, not on a click in the form', () => {
    render(<NewClientDialog open onClose={onClose} />);
    fireEvent.click(field('Name'));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(document.querySelector('.modal-backdrop')!);
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
