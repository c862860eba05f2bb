// Keyboard focus of the layers that cover the window (dialogs, the account sheet, the search
// palette). While a layer is open, Tab and Shift+Tab cycle through its controls and focus
// that strays outside is brought back; when it closes, the focus returns to the element
// that had it when the layer opened, unless the focus has meanwhile gone somewhere of its
// own. Layers stack and only the top one holds the focus. A layer is "blocking" when the
// window's shortcuts must not act behind it (dialogs and the sheet, not the palette).
import { useEffect, useRef, type RefObject } from 'react';

interface Layer {
  panel: HTMLElement;
  blocking: boolean;
}

const layers: Layer[] = [];

/** True while any layer (a dialog, the sheet or the palette) covers the window. */
export function layerOpen(): boolean {
  return layers.length > 0;
}

/** True while a dialog or the account sheet is open. */
export function blockingLayerOpen(): boolean {
  return layers.some((l) => l.blocking);
}

const FOCUSABLE = [
  'a[href]', 'button:not([disabled])', 'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])', 'textarea:not([disabled])', '[tabindex]:not([tabindex="-1"])',
].join(', ');

function focusables(panel: HTMLElement): HTMLElement[] {
  return Array.from(panel.querySelectorAll<HTMLElement>(FOCUSABLE)).filter((el) => !el.closest('[hidden]'));
}

interface Options {
  /** False while the layer is not shown (for a component that stays mounted). */
  active?: boolean;
  blocking?: boolean;
}

/**
 * Holds the focus inside `panel` for as long as the calling component is shown. The panel
 * itself should be focusable (tabIndex -1) for layers that may have no control to focus.
 */
export function useModalFocus(
  panel: RefObject<HTMLElement>,
  { active = true, blocking = true }: Options = {},
): void {
  // Taken while rendering the first open frame: by the time effects run, an autoFocus
  // field inside the layer has already taken the focus away from the opener.
  const opener = useRef<Element | null | undefined>(undefined);
  if (!active) opener.current = undefined;
  else if (opener.current === undefined) opener.current = document.activeElement;
  useEffect(() => {
    const el = panel.current;
    if (!active || !el) return;
    const back = opener.current;
    const layer: Layer = { panel: el, blocking };
    layers.push(layer);
    const onTop = () => layers[layers.length - 1] === layer;
    const enter = () => (focusables(el)[0] ?? el).focus();
    if (!el.contains(document.activeElement)) enter();

    const onKey = (e: KeyboardEvent) => {
      if (!onTop() || e.key !== 'Tab') return;
      const items = focusables(el);
      const focused = document.activeElement;
      if (items.length === 0) {
        e.preventDefault();
        el.focus();
      } else if (!el.contains(focused) || (e.shiftKey && (focused === items[0] || focused === el))) {
        e.preventDefault();
        (e.shiftKey ? items[items.length - 1] : items[0]).focus();
      } else if (!e.shiftKey && focused === items[items.length - 1]) {
        e.preventDefault();
        items[0].focus();
      }
    };
    const onFocusIn = (e: FocusEvent) => {
      if (onTop() && e.target instanceof Node && !el.contains(e.target)) enter();
    };
    window.addEventListener('keydown', onKey);
    document.addEventListener('focusin', onFocusIn);

    return () => {
      window.removeEventListener('keydown', onKey);
      document.removeEventListener('focusin', onFocusIn);
      layers.splice(layers.indexOf(layer), 1);
      const focused = document.activeElement;
      const lost = focused === null || focused === document.body || el.contains(focused) || !focused.isConnected;
      if (lost && back instanceof HTMLElement && back.isConnected) back.focus();
    };
  }, [panel, active, blocking]);
}
