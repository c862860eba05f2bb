// A modal layer at the end of the document body: a dimmed, blurred backdrop that closes on
// a click of its own, and a panel that pops in. Clicks inside the panel stay inside.
import type { ReactNode } from 'react';
import { createPortal } from 'react-dom';

interface ModalProps {
  label: string;
  width: number;
  onClose: () => void;
  children: ReactNode;
}

export function Modal({ label, width, onClose, children }: ModalProps) {
  return createPortal(
    <div
      className="modal-backdrop"
      onClick={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div
        className="modal-panel"
        role="dialog"
        aria-modal="true"
        aria-label={label}
        style={{ width, maxWidth: '100%' }}
      >
        {children}
      </div>
    </div>,
    document.body,
  );
}
