// The glow's drift: a few steps a second while the page is visible and the user is at it,
// none while it is hidden or untouched (also right after the start), none at all under
// reduced motion, and none after the layer has gone; each step eases out to the drift's
// full move at the half of its period and back.
import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { driftTransform, easeInOut, GlowLayer } from './GlowLayer';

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
    if (name === 'transform' && this === glow(document.body)?.style) clockSets++;
    return set.call(this, name, ...rest);
  });
});
afterEach(() => vi.useRealTimers());

const setVisibility = (state: DocumentVisibilityState) => act(() => {
  visibility = state;
  document.dispatchEvent(new Event('visibilitychange'));
});

const glow = (el: HTMLElement) => el.querySelector<HTMLElement>('.glow-layer .g1');
const transform = (el: HTMLElement) => glow(el)!.style.transform;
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
    const stopped = transform(container);
    expect(clockSets).toBeLessThanOrEqual(10);
    act(() => vi.advanceTimersByTime(60_000));
    expect(transform(container)).toBe(stopped);
    input();
    act(() => vi.advanceTimersByTime(500));
    expect(transform(container)).toBe(driftTransform({ x: 40, y: 30, scale: 1.12 }, 21, clockSets * 0.5));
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

describe('driftTransform', () => {
  const drift = { x: 40, y: 30, scale: 1.12 };
  it.each([
    [0, 'translate(0px, 0px) scale(1)'],
    [5.25, 'translate(20px, 15px) scale(1.06)'], // a quarter: half way out
    [10.5, 'translate(40px, 30px) scale(1.12)'], // the half: the full move
    [15.75, 'translate(20px, 15px) scale(1.06)'], // three quarters: half way back
    [21, 'translate(0px, 0px) scale(1)'], // a whole period: where it began
    [31.5, 'translate(40px, 30px) scale(1.12)'],
  ])('at %s s of a 21 s drift is %s', (clockS, expected) => {
    expect(driftTransform(drift, 21, clockS)).toBe(expected);
  });

  it('eases in and out as the stylesheet does', () => {
    // cubic-bezier(.42, 0, .58, 1): slow at both ends, symmetric about the middle.
    expect(easeInOut(0)).toBeCloseTo(0, 5);
    expect(easeInOut(1)).toBeCloseTo(1, 5);
    expect(easeInOut(0.1)).toBeCloseTo(0.0198, 3);
    expect(easeInOut(0.25) + easeInOut(0.75)).toBeCloseTo(1, 5);
  });
});
