// Characters that show nothing themselves but change what the rest shows: controls, bidi
// embeddings, overrides and isolates ("invoice\u202Efdp.sh" reads "invoicehs.pdf"), zero-width and
// other invisible format characters, fillers and variation selectors. The same list as the
// shell's cleaning of download names, so a card shows the name the file is saved under.
// The combining marks in the class stand alone on purpose: each is removed where it occurs.
const INVISIBLE =
  // eslint-disable-next-line no-misleading-character-class
  /[\u0000-\u001f\u007f-\u009f\u00ad\u034f\u061c\u115f\u1160\u17b4\u17b5\u180b-\u180f\u200b-\u200f\u2028-\u202e\u2060-\u206f\u3164\ufe00-\ufe0f\ufeff\uffa0\ufff0-\ufffb\u{1bca0}-\u{1bca3}\u{1d173}-\u{1d17a}\u{e0000}-\u{e0fff}]/gu;

/** A file name as a card shows it: without the characters that would disguise it. */
export function visibleFileName(name: string): string {
  return name.replace(INVISIBLE, '').trim();
}

// How a file name is cut to fit an attachment card: the start gives way, the end stays. Files of
// one message often differ only at the end (workshop-1.png, workshop-2.png), so the extension and
// a few characters before it are always shown and the ellipsis goes in the middle.

// Characters of the name's stem kept in front of the extension.
export const KEPT_STEM_END = 6;
// Longer than this after the last dot, it is not an extension but part of the name.
const MAX_EXTENSION = 10;

export interface FileNameParts {
  // The part that may be shortened with an ellipsis.
  head: string;
  // The part always shown: the stem's last characters and the extension.
  tail: string;
}

export function fileNameParts(name: string, keep: number = KEPT_STEM_END): FileNameParts {
  // By code points, so a character outside the basic plane is never cut in two.
  const chars = Array.from(name);
  const dot = chars.lastIndexOf('.');
  const extension = dot > 0 ? chars.length - dot - 1 : 0;
  const stemEnd = extension >= 1 && extension <= MAX_EXTENSION ? dot : chars.length;
  const split = Math.max(0, stemEnd - Math.max(0, keep));
  return { head: chars.slice(0, split).join(''), tail: chars.slice(split).join('') };
}
