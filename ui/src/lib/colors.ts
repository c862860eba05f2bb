// The one door from a stored colour text to a style. Colour texts reach the page from the
// library as they were stored (a client's brand colour as typed, a colour's hex as a package
// carried it), so a text may hold anything: a url() that the page would fetch, a second
// declaration, a text of any length. Only a text that is a colour and nothing else reaches
// a style, and it reaches it as a background colour, a property that takes no image.
const MAX_COLOR_TEXT = 64;

// The shapes a colour text may have: hex digits, a bare name, or a colour function of
// numbers. None of them can name an address or end the declaration.
const HEX = /^#(?:[0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i;
const NAME = /^[a-z]{3,30}$/i;
const FUNCTION = /^(?:rgba?|hsla?|hwb|lab|lch|oklab|oklch)\(\s*[-+0-9.,%/\s a-z]*\)$/i;
const FUNCTION_WORDS = /[a-z]+/gi;
const UNITS = new Set(['deg', 'rad', 'grad', 'turn', 'none', 'e']);

function shaped(text: string): boolean {
  if (HEX.test(text)) return true;
  if (NAME.test(text)) return true;
  if (!FUNCTION.test(text)) return false;
  // Inside the parentheses only numbers and angle units: no nested function, no name.
  const inner = text.slice(text.indexOf('(') + 1, -1);
  return (inner.match(FUNCTION_WORDS) ?? []).every((w) => UNITS.has(w.toLowerCase()));
}

/** The text itself when it is a colour the page can draw, else null. */
export function checkedColor(text: string | null | undefined): string | null {
  if (typeof text !== 'string') return null;
  const t = text.trim();
  if (t.length === 0 || t.length > MAX_COLOR_TEXT || !shaped(t)) return null;
  // Where the page can tell, a bare name must also be a colour it knows.
  if (typeof CSS !== 'undefined' && typeof CSS.supports === 'function' && !CSS.supports('color', t)) return null;
  return t;
}

/** A background of the checked colour, or of `fallback` (a theme variable) when it is none. */
export function colorStyle(text: string | null | undefined, fallback: string): { backgroundColor: string } {
  return { backgroundColor: checkedColor(text) ?? fallback };
}
