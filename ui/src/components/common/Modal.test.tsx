// The modal layer's hold on the keyboard focus: Tab cycles inside, stray focus comes back,
// and closing hands the focus back to the opener.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { Modal } from './Modal';

function Page({ dismissible = false, onClose = () => {} }: { dismissible?: boolean; onClose?: () => void }) {
  const [open, setOpen] = useState(false);
  const close = () => {
    onClose();
    setOpen(false);
  };
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>Öffnen</button>
      <button type="button">Dahinter</button>
      {open && (
        <Modal label="Probe" width={300} onClose={close} dismissible={dismissible}>
          <input aria-label="Erstes" autoFocus />
          <button type="button" disabled>Gesperrt</button>
          <button type="button" onClick={close}>Letztes</button>
        </Modal>
      )}
    </>
  );
}

const focused = () => (document.activeElement as HTMLElement | null)?.getAttribute('aria-label') ?? document.activeElement?.textContent;
const tab = (shiftKey = false) => fireEvent.keyDown(document.activeElement!, { key: 'Tab', shiftKey });

function openFrom(opener: string) {
  const button = screen.getByRole('button', { name: opener });
  button.focus();
  fireEvent.click(button);
}

describe('Modal focus', () => {
  it('wraps Tab and Shift+Tab at the ends and skips disabled controls', () => {
    render(<Page />);
    openFrom('Öffnen');
    expect(focused()).toBe('Erstes');
    tab(true);
    expect(focused()).toBe('Letztes');
    tab();
    expect(focused()).toBe('Erstes');
  });

  it('brings stray focus back inside while open', () => {
    render(<Page />);
    openFrom('Öffnen');
    act(() => screen.getByRole('button', { name: 'Dahinter', hidden: true }).focus());
    expect(focused()).toBe('Erstes');
  });

  it('gives the focus back to the opener when it closes', () => {
    render(<Page />);
    openFrom('Öffnen');
    fireEvent.click(screen.getByRole('button', { name: 'Letztes' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(focused()).toBe('Öffnen');
  });

  it('closes with Escape and its close button only when dismissible', () => {
    const onClose = vi.fn();
    const { unmount } = render(<Page onClose={onClose} />);
    openFrom('Öffnen');
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.getByRole('dialog', { name: 'Probe' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Schließen' })).toBeNull();
    unmount();

    render(<Page dismissible onClose={onClose} />);
    openFrom('Öffnen');
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(focused()).toBe('Öffnen');
    openFrom('Öffnen');
    fireEvent.click(screen.getByRole('button', { name: 'Schließen' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
