// Small pure helpers for what the screens show: byte sizes, initials, status texts and the
// three copy formats of a colour.
import type { Color } from './types';

const KB = 1024;
const MB = KB * 1024;
const GB = MB * 1024;

export function formatBytes(n: number): string {
  if (n < KB) return `${n} B`;
  if (n < MB) return `${(n / KB).toFixed(1)} KB`;
  if (n < GB) return `${(n / MB).toFixed(1)} MB`;
  return `${(n / GB).toFixed(2)} GB`;
}

/** First character of each of the first two blank-separated words, upper-cased. */
export function initials(text: string): string {
  return text
    .split(/\s+/)
    .filter((part) => part.length > 0)
    .slice(0, 2)
    .map((part) => Array.from(part)[0])
    .join('')
    .toUpperCase();
}

export function statusColor(status: string): string {
  if (status === 'active') return '#37c46b';
  if (status === 'in-review') return '#f0b429';
  return '#76757f';
}

/** The status text with its first "-" replaced by a blank ("in-review" reads "in review"). */
export function statusText(status: string): string {
  return status.replace('-', ' ');
}

export function capitalize(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

export type CopyFormat = 'HEX' | 'RGB' | 'HSL';

export function colorText(c: Color, format: CopyFormat): string {
  if (format === 'HEX') return c.hex;
  if (format === 'RGB') return `rgb(${c.rgb[0]}, ${c.rgb[1]}, ${c.rgb[2]})`;
  return `hsl(${c.hsl[0]}, ${c.hsl[1]}%, ${c.hsl[2]}%)`;
}

let colorContext: CanvasRenderingContext2D | null | undefined;

/** Any CSS colour text the page can parse, as #rrggbb; null when it cannot. */
function resolveColor(text: string): string | null {
  if (typeof CSS === 'undefined' || typeof CSS.supports !== 'function' || !CSS.supports('color', text)) return null;
  if (colorContext === undefined) colorContext = document.createElement('canvas').getContext('2d');
  if (!colorContext) return null;
  colorContext.fillStyle = '#000000';
  colorContext.fillStyle = text;
  const resolved = String(colorContext.fillStyle);
  if (/^#[0-9a-f]{6}$/.test(resolved)) return resolved;
  const rgb = /^rgba?\((\d+),\s*(\d+),\s*(\d+)/.exec(resolved);
  return rgb ? `#${rgb.slice(1, 4).map((n) => Number(n).toString(16).padStart(2, '0')).join('')}` : null;
}

/**
 * A colour text in the one form a colour picker accepts, "#rrggbb" in lower case: the
 * hex forms directly, a named or functional colour such as "red" resolved by the page,
 * anything else black. The text itself is left as the user typed it.
 */
export function pickerColor(text: string): string {
  const t = text.trim();
  const long = /^#([0-9a-f]{6})$/i.exec(t);
  if (long) return `#${long[1].toLowerCase()}`;
  const short = /^#([0-9a-f]{3})$/i.exec(t);
  if (short) return `#${Array.from(short[1], (c) => c + c).join('').toLowerCase()}`;
  return resolveColor(t) ?? '#000000';
}
