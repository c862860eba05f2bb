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
