// The one door to the desktop shell. The shell injects window.__VELMORA_SHELL__ before any
// page script runs; without it (a plain browser during development) the page runs on the
// mock, and the platform operations below fail with a readable text instead of throwing
// a TypeError somewhere deep inside a component.

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface VelmoraShell {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, cb: (payload: unknown) => void): Promise<() => void>;
  openFile(options: { multiple: boolean; filters: FileFilter[] }): Promise<string | null>;
  openUrl(url: string): unknown;
  startDrag(): unknown;
}

declare global {
  interface Window {
    __VELMORA_SHELL__?: VelmoraShell;
  }
}

/** True exactly when the shell object exists; decided once, when this module loads. */
export const isShell: boolean =
  typeof window !== 'undefined' && window.__VELMORA_SHELL__ != null;

export function shellObject(): VelmoraShell | undefined {
  return typeof window === 'undefined' ? undefined : window.__VELMORA_SHELL__;
}

function requireShell(what: string): VelmoraShell {
  const shell = shellObject();
  if (!shell) throw new Error(`${what} nur in der Desktop-App verfügbar`);
  return shell;
}

/**
 * Platform operations as one object, so that each can be replaced in tests.
 * Each returns a promise; a missing shell rejects it.
 */
export const platform = {
  async openFile(filter: FileFilter): Promise<string | null> {
    const shell = requireShell('Dateiauswahl');
    return shell.openFile({ multiple: false, filters: [filter] });
  },
  async openUrl(url: string): Promise<void> {
    const shell = requireShell('Links öffnen');
    await shell.openUrl(url);
  },
  async listen(event: string, cb: (payload: unknown) => void): Promise<() => void> {
    const shell = requireShell('Ereignisse');
    return shell.listen(event, cb);
  },
  startDrag(): void {
    shellObject()?.startDrag();
  },
};

const NOT_DRAGGABLE = 'input, button, a, select, textarea';

/**
 * Moves the window when the primary button goes down on an element carrying
 * data-drag-region, unless the press lands on a control inside it.
 */
export function installDragRegions(doc: Document = document): () => void {
  const onDown = (e: MouseEvent) => {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    if (!e.target.closest('[data-drag-region]')) return;
    if (e.target.closest(NOT_DRAGGABLE)) return;
    platform.startDrag();
  };
  doc.addEventListener('mousedown', onDown);
  return () => doc.removeEventListener('mousedown', onDown);
}
