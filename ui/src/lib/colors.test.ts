// Only a colour reaches a style: what a package or a typed brand colour may carry besides.
import { describe, expect, it } from 'vitest';
import { checkedColor, colorStyle } from './colors';

describe('checkedColor', () => {
  it.each(['#D7382B', '#abc', '#abcd', '#11223344', 'red', 'rebeccapurple', 'rgb(215, 56, 43)', 'hsl(4 67% 51% / .5)', 'hsl(4deg, 67%, 51%)'])(
    'takes the colour %s',
    (text) => expect(checkedColor(text)).toBe(text),
  );

  it.each([
    ['an address', 'url(https://brand-beacon.example/b)'],
    ['an expression', 'expression(alert(1))'],
    ['a second declaration', 'red;background:url(https://x.example/a)'],
    ['a nested function', 'rgb(var(--x), 1, 2)'],
    ['an image function', 'image-set("a.png" 1x)'],
    ['an over-long text', `#${'a'.repeat(70)}`],
    ['a name too long for a colour', 'a'.repeat(40)],
    ['a broken hex', '#12345'],
    ['nothing', ''],
    ['blanks', '   '],
    ['null', null],
  ])('refuses %s', (_what, text) => expect(checkedColor(text)).toBeNull());

  it('styles only the background colour, falling back to the theme for a non-colour', () => {
    expect(colorStyle('#2D6A4F', 'var(--accent)')).toEqual({ backgroundColor: '#2D6A4F' });
    expect(colorStyle('url(https://hex-beacon.example/H)', 'var(--accent)')).toEqual({ backgroundColor: 'var(--accent)' });
  });
});
