// How a rejected command becomes words on the screen: the rejection's message when it has
// one, else the rejection itself as text. The text is shown unchanged.
export function errorText(err: unknown): string {
  if (err !== null && typeof err === 'object' && 'message' in err) {
    const message = (err as { message: unknown }).message;
    if (typeof message === 'string') return message;
  }
  return String(err);
}
