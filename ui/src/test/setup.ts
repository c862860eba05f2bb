// Test set-up shared by every test file: a clean DOM after each test, and a size for every
// element. jsdom lays nothing out, so an element would measure 0 × 0 and a virtualised
// list would see no room to draw anything; with the window's size each one draws its
// first screens (its rows, unmeasured, count as empty), as a list of a few items does.
import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';

for (const [name, size] of [['clientWidth', () => window.innerWidth], ['clientHeight', () => window.innerHeight]] as const) {
  Object.defineProperty(HTMLElement.prototype, name, { configurable: true, get: size });
}

afterEach(() => {
  cleanup();
});
