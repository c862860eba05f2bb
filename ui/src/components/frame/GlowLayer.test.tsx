// The glow's drift clock: a few steps a second while the page is visible and the user is at
// it, none while it is hidden or untouched (also right after the start), none at all under
// reduced motion, and none after the layer has gone.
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

const clock = (el: HTMLElement) => el.querySelector<HTMLElement>('.glow-layer')!.style.getPropertyValue('--glow-clock');
const input = () => act(() => {
  window.dispatchEvent(new Event('pointermove'));
});

describe('GlowLayer', () => {
  it('stands still from the start until the first input', () => {
    render(<GlowLayer />);
    act(() => vi.advanceTimersByTime(10_000));
    expect(clockSets).toBe(0);
    input();
    act(() => vi.advanceTimersByTime(1000));
    expect(clockSets).toBe(2);
  });

  it('steps twice a second while visible and stands still while hidden', () => {
    const { unmount } = render(<GlowLayer />);
    input();
    act(() => vi.advanceTimersByTime(2000));
    expect(clockSets).toBe(4);
    setVisibility('hidden');
    act(() => vi.advanceTimersByTime(10_000));
    expect(clockSets).toBe(4);
    setVisibility('visible');
    input();
    act(() => vi.advanceTimersByTime(1000));
    expect(clockSets).toBe(6);
    unmount();
    act(() => vi.advanceTimersByTime(10_000));
    expect(clockSets).toBe(6);
  });

  it('stops a few seconds after the last input and resumes where it stopped', () => {
    const { container } = render(<GlowLayer />);
    input();
    act(() => vi.advanceTimersByTime(60_000));
    const stopped = clock(container);
    expect(clockSets).toBeLessThanOrEqual(10);
    act(() => vi.advanceTimersByTime(60_000));
    expect(clock(container)).toBe(stopped);
    input();
    act(() => vi.advanceTimersByTime(500));
    expect(parseFloat(clock(container))).toBeCloseTo(parseFloat(stopped) + 0.5);
  });

  it('never starts the clock under reduced motion', () => {
    reduced = true;
    render(<GlowLayer />);
    act(() => vi.advanceTimersByTime(5000));
    setVisibility('visible');
    input();
    act(() => vi.advanceTimersByTime(5000));
    expect(clockSets).toBe(0);
  });
});
