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

  it('leaves Escape alone and closes by its close button only when dismissible', () => {
    const onClose = vi.fn();
    const { unmount } = render(<Page onClose={onClose} />);
    openFrom('Öffnen');
    expect(screen.queryByRole('button', { name: 'Schließen' })).toBeNull();
    unmount();

    render(<Page dismissible onClose={onClose} />);
    openFrom('Öffnen');
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.getByRole('dialog', { name: 'Probe' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Schließen' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(focused()).toBe('Öffnen');
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('lets only the top of two stacked layers hold the focus', () => {
    function Stacked() {
      const [second, setSecond] = useState(false);
      return (
        <Modal label="Unten" width={300} onClose={() => {}}>
          <button type="button" onClick={() => setSecond(true)}>Weiter</button>
          <button type="button">Unten zuletzt</button>
          {second && (
            <Modal label="Oben" width={300} onClose={() => setSecond(false)}>
              <button type="button">Oben zuerst</button>
              <button type="button" onClick={() => setSecond(false)}>Oben zuletzt</button>
            </Modal>
          )}
        </Modal>
      );
    }
    render(<Stacked />);
    expect(focused()).toBe('Weiter');
    openFrom('Weiter');
    expect(focused()).toBe('Oben zuerst');
    // A control of the top layer keeps the focus the lower layer would claim as stray.
    act(() => screen.getByRole('button', { name: 'Oben zuletzt' }).focus());
    expect(focused()).toBe('Oben zuletzt');
    // Tab wraps inside the top layer; the lower one does not take the key as well, so a
    // Tab inside the top layer is left to the browser.
    tab();
    expect(focused()).toBe('Oben zuerst');
    expect(fireEvent.keyDown(document.activeElement!, { key: 'Tab' })).toBe(true);
    expect(focused()).toBe('Oben zuerst');
    tab(true);
    expect(focused()).toBe('Oben zuletzt');
    // Closed, the top layer hands the focus back, and the lower layer holds it again.
    fireEvent.click(screen.getByRole('button', { name: 'Oben zuletzt' }));
    expect(focused()).toBe('Weiter');
    tab(true);
    expect(focused()).toBe('Unten zuletzt');
  });
});
