// Byte format, initials, short-name derivation, status texts and colour copy texts.
import { describe, expect, it } from 'vitest';
import { deriveShortName } from '../components/overview/useNewClientForm';
import { extensionsOf } from '../components/client/AssetTab';
import { colorText, formatBytes, initials, pickerColor, statusText } from './format';

describe('formatBytes', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1024 * 1024 - 1, '1024.0 KB'],
    [1024 * 1024, '1.0 MB'],
    [1024 ** 3 - 1, '1024.0 MB'],
    [5 * 1024 ** 3, '5.00 GB'],
    [40_950_000_000, '38.14 GB'],
  ])('%d bytes read %s', (n, text) => {
    expect(formatBytes(n)).toBe(text);
  });
});

describe('initials and the short-name derivation', () => {
  it.each([
    ['Nordlys Coffee', 'NC'],
    ['  aurora   studio  x ', 'AS'],
    ['dönermeister', 'D'],
    ['   ', ''],
    ['émile zola', 'ÉZ'],
  ])('%j gives %j', (name, want) => {
    expect(initials(name)).toBe(want);
  });

  it('follows the name while the short name has at most two characters', () => {
    expect(deriveShortName('Nordlys Coffee', '')).toBe('NC');
    expect(deriveShortName('Nordlys Coffee', 'NO')).toBe('NC');
    expect(deriveShortName('Nordlys Coffee', 'NCO')).toBe('NCO');
    expect(deriveShortName('', 'N')).toBe('');
  });
});

describe('texts', () => {
  it('replaces only the first "-" of a status', () => {
    expect(statusText('in-review')).toBe('in review');
    expect(statusText('a-b-c')).toBe('a b-c');
  });

  it('formats the three copy texts', () => {
    const c = { id: 'c1', name: 'Döner Red', hex: '#D7382B', rgb: [215, 56, 43] as [number, number, number], hsl: [4, 67, 51] as [number, number, number], notes: null };
    expect([colorText(c, 'HEX'), colorText(c, 'RGB'), colorText(c, 'HSL')]).toEqual([
      '#D7382B', 'rgb(215, 56, 43)', 'hsl(4, 67%, 51%)',
    ]);
  });

  it('turns an accept list into bare extensions', () => {
    expect(extensionsOf('.svg, .png,jpg')).toEqual(['svg', 'png', 'jpg']);
  });

  // The colour picker refuses anything but #rrggbb and says so in the console at every
  // render; named colours are resolved by the browser (the end-to-end tests cover "red").
  it.each([
    ['#D7382B', '#d7382b'],
    [' #8f7bf0 ', '#8f7bf0'],
    ['#AbC', '#aabbcc'],
    ['#12', '#000000'],
    ['', '#000000'],
    ['not a colour', '#000000'],
  ])('hands %j to the colour picker as %j', (text, want) => {
    expect(pickerColor(text)).toBe(want);
  });
});
