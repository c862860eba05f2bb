// A modal layer at the end of the document body: a dimmed, blurred backdrop that closes on
// a click of its own, and a panel that pops in. Clicks inside the panel stay inside, and so
// does the keyboard focus until the layer closes and gives it back to its opener. A
// dismissible layer carries a close button. Escape closes none of them: it belongs to the
// search palette alone.
import { useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useModalFocus } from '../../lib/useModalFocus';

interface ModalProps {
  label: string;
  width: number;
  onClose: () => void;
  dismissible?: boolean;
  children: ReactNode;
}

export function Modal({ label, width, onClose, dismissible = false, children }: ModalProps) {
  const panel = useRef<HTMLDivElement>(null);
  useModalFocus(panel);
  return createPortal(
    <div
      className="modal-backdrop"
      onClick={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div
        ref={panel}
        className="modal-panel"
        role="dialog"
        aria-modal="true"
        aria-label={label}
        tabIndex={-1}
        style={{ width, maxWidth: '100%' }}
      >
        {children}
        {dismissible && (
          <button type="button" className="modal-close" title="Schließen" aria-label="Schließen" onClick={onClose}>
            ×
          </button>
        )}
      </div>
    </div>,
    document.body,
  );
}
