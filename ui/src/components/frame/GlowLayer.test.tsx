// The glow's drift clock: a few steps a second while the page is visible, none while it is
// hidden, none at all under reduced motion, and none after the layer has gone.
import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { GlowLayer } from './GlowLayer';

let visibility: DocumentVisibilityState = 'visible';
let reduced = false;
let clockSets = 0;

beforeEach(() => {
  vi.useFakeTimers();
  visibility = 'visible';
  reduced = false;
  clockSets = 0;
  vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility);
  window.matchMedia = vi.fn().mockImplementation((query: string) => ({
    matches: reduced && query.includes('reduce'),
    addEventListener: () => {},
    removeEventListener: () => {},
  })) as unknown as typeof window.matchMedia;
  const set = CSSStyleDeclaration.prototype.setProperty;
  vi.spyOn(CSSStyleDeclaration.prototype, 'setProperty').mockImplementation(function (this: CSSStyleDeclaration, name, ...rest) {
    if (name === '--glow-clock') clockSets++;
    return set.call(this, name, ...rest);
  });
});
afterEach(() => vi.useRealTimers());

const setVisibility = (state: DocumentVisibilityState) => act(() => {
  visibility = state;
  document.dispatchEvent(new Event('visibilitychange'));
});

describe('GlowLayer', () => {
  it('steps twice a second while visible and stands still while hidden', () => {
    const { unmount } = render(<GlowLayer />);
    expect(clockSets).toBe(1);
    act(() => vi.advanceTimersByTime(2000));
    expect(clockSets).toBe(5);
    setVisibility('hidden');
    act(() => vi.advanceTimersByTime(10_000));
    expect(clockSets).toBe(5);
    setVisibility('visible');
    expect(clockSets).toBe(6);
    unmount();
    act(() => vi.advanceTimersByTime(10_000));
    expect(clockSets).toBe(6);
  });

  it('never starts the clock under reduced motion', () => {
    reduced = true;
    render(<GlowLayer />);
    act(() => vi.advanceTimersByTime(5000));
    setVisibility('visible');
    expect(clockSets).toBe(0);
  });
});
