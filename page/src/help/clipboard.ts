// Puts a text on the clipboard. A refusal is told to the caller and written to the log as one
// line; the text itself is not logged.
export async function writeClipboard(text: string): Promise<boolean> {
  try {
    if (!navigator.clipboard?.writeText) throw new Error('no clipboard');
    await navigator.clipboard.writeText(text);
    return true;
  } catch (error) {
    const named = (error as { name?: unknown } | null)?.name;
    const name = typeof named === 'string' && named !== '' ? named : typeof error;
    console.error(`velmora: could not put a text on the clipboard: ${name}`);
    return false;
  }
}
