// Writes text to the clipboard with the page's own access: the asynchronous clipboard API
// where the page may use it, else a selected off-screen text area and the copy command.
// Rejects when neither way copied anything.
export async function writeClipboard(text: string): Promise<void> {
  const api = typeof navigator !== 'undefined' ? navigator.clipboard : undefined;
  if (api && typeof api.writeText === 'function') {
    try {
      await api.writeText(text);
      return;
    } catch {
      // Fall through: the web view may refuse the API outside a secure context.
    }
  }
  copyWithSelection(text);
}

function copyWithSelection(text: string): void {
  const area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.style.position = 'fixed';
  area.style.left = '-9999px';
  document.body.appendChild(area);
  try {
    area.select();
    const copied = typeof document.execCommand === 'function' && document.execCommand('copy');
    if (!copied) throw new Error('Zwischenablage nicht verfügbar');
  } finally {
    area.remove();
  }
}
