// Writing to the clipboard: the page's clipboard API first, the copy command on a selected
// text area when the API is missing or refuses, and a rejection when neither copied.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { writeClipboard } from './clipboard';

const execCommand = vi.fn<(command: string) => boolean>();

function stub(clipboard: Partial<Clipboard> | undefined) {
  vi.stubGlobal('navigator', { ...navigator, clipboard });
  Object.defineProperty(document, 'execCommand', { configurable: true, value: execCommand });
}

afterEach(() => {
  vi.unstubAllGlobals();
  execCommand.mockReset();
});

describe('writeClipboard', () => {
  it('uses the clipboard API when it takes the text', async () => {
    const writeText = vi.fn().mockResolvedValue(undefined);
    stub({ writeText });
    await writeClipboard('#D7382B');
    expect(writeText).toHaveBeenCalledWith('#D7382B');
    expect(execCommand).not.toHaveBeenCalled();
  });

  it.each([
    ['refuses', () => ({ writeText: vi.fn().mockRejectedValue(new Error('not allowed')) })],
    ['is missing', () => undefined],
  ])('falls back to the copy command of a selected text when the API %s', async (_what, clipboard) => {
    let copied: string | undefined;
    execCommand.mockImplementation(() => {
      copied = document.querySelector('textarea')?.value;
      return true;
    });
    stub(clipboard());
    await writeClipboard('rgb(215, 56, 43)');
    expect(execCommand).toHaveBeenCalledWith('copy');
    expect(copied).toBe('rgb(215, 56, 43)');
    expect(document.querySelector('textarea')).toBeNull();
  });

  it('rejects when the copy command copies nothing, and leaves no text area behind', async () => {
    execCommand.mockReturnValue(false);
    stub(undefined);
    await expect(writeClipboard('hsl(4, 67%, 51%)')).rejects.toThrow('Zwischenablage nicht verfügbar');
    expect(document.querySelector('textarea')).toBeNull();
  });
});
