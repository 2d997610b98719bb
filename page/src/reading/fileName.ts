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
