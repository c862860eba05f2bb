// The appearance the page draws, light or dark, on the root's data-appearance attribute:
// the theme's own for "light" and "dark", the system's for "auto" (followed while the page
// is open), dark for any other value. The stylesheet keys its light values on that one
// attribute, so they stand once.
const PREFERS_LIGHT = '(prefers-color-scheme: light)';

export type Appearance = 'light' | 'dark';

export function appearanceOf(theme: string | null, systemLight: boolean): Appearance {
  if (theme === 'light') return 'light';
  if (theme === 'auto' && systemLight) return 'light';
  return 'dark';
}

/**
 * Keeps data-appearance in step with data-theme and the system's preference; returns the
 * function that stops it.
 */
export function installAppearance(root: HTMLElement = document.documentElement): () => void {
  const media = typeof window.matchMedia === 'function' ? window.matchMedia(PREFERS_LIGHT) : null;
  const apply = () => {
    root.setAttribute('data-appearance', appearanceOf(root.getAttribute('data-theme'), media?.matches ?? false));
  };
  apply();
  const observer = new MutationObserver(apply);
  observer.observe(root, { attributes: true, attributeFilter: ['data-theme'] });
  media?.addEventListener('change', apply);
  return () => {
    observer.disconnect();
    media?.removeEventListener('change', apply);
  };
}
