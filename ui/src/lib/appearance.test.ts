// The drawn appearance: the theme's own, or the system's for "auto", followed as either changes.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { appearanceOf, installAppearance } from './appearance';

describe('appearanceOf', () => {
  it.each([
    ['light', false, 'light'],
    ['light', true, 'light'],
    ['dark', true, 'dark'],
    ['auto', true, 'light'],
    ['auto', false, 'dark'],
    ['sepia', true, 'dark'],
    [null, true, 'dark'],
  ] as const)('%s with a light system %s draws %s', (theme, systemLight, drawn) => {
    expect(appearanceOf(theme, systemLight)).toBe(drawn);
  });
});

describe('installAppearance', () => {
  const original = window.matchMedia;
  afterEach(() => {
    window.matchMedia = original;
  });

  // A system preference that the test can change, as the desktop's setting would.
  function fakeSystem(light: boolean) {
    const listeners = new Set<() => void>();
    const media = {
      matches: light,
      addEventListener: (_: string, cb: () => void) => listeners.add(cb),
      removeEventListener: (_: string, cb: () => void) => listeners.delete(cb),
    };
    window.matchMedia = vi.fn(() => media) as unknown as typeof window.matchMedia;
    return {
      set(next: boolean) {
        media.matches = next;
        listeners.forEach((cb) => cb());
      },
      listening: () => listeners.size,
    };
  }

  const flush = () => new Promise((resolve) => setTimeout(resolve, 0)); // lets the observer run

  it('follows the theme attribute and, for auto, the system while the page is open', async () => {
    const system = fakeSystem(true);
    const root = document.createElement('html');
    root.setAttribute('data-theme', 'auto');
    const stop = installAppearance(root);
    expect(window.matchMedia).toHaveBeenCalledWith('(prefers-color-scheme: light)');
    expect(root.getAttribute('data-appearance')).toBe('light');

    system.set(false);
    expect(root.getAttribute('data-appearance')).toBe('dark');
    root.setAttribute('data-theme', 'light');
    await flush();
    expect(root.getAttribute('data-appearance')).toBe('light');
    system.set(false);
    expect(root.getAttribute('data-appearance')).toBe('light'); // a chosen theme ignores the system

    stop();
    expect(system.listening()).toBe(0);
    root.setAttribute('data-theme', 'dark');
    await flush();
    expect(root.getAttribute('data-appearance')).toBe('light');
  });

  it('draws auto dark where the page cannot ask the system', () => {
    window.matchMedia = undefined as unknown as typeof window.matchMedia;
    const root = document.createElement('html');
    root.setAttribute('data-theme', 'auto');
    installAppearance(root)();
    expect(root.getAttribute('data-appearance')).toBe('dark');
  });
});
