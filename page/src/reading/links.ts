// Links and sizes as the reading pane shows them: opening an address from a message outside the
// app, the domain of a sender's address, and attachment sizes.
import { openExternal } from '../core/links';
import { hasShell } from '../shell/bridge';

const OPENABLE = /^(?:https?|mailto):/i;

// Opens a web or mail address with the desktop's handler (the shell's opener), else in a new
// browser window. Anything else (script URLs, tel:, file:, the page's own scheme) is refused.
// Answers whether it handed the address on.
export function openExternalUrl(url: string): boolean {
  const target = typeof url === 'string' ? url.trim() : '';
  if (target === '' || !OPENABLE.test(target)) return false;
  if (hasShell()) {
    try {
      openExternal(target);
      return true;
    } catch {
      // Fall back to a window of its own.
    }
  }
  try {
    window.open(target, '_blank', 'noopener,noreferrer');
    return true;
  } catch {
    return false;
  }
}

// "Ann <ann@Example.org>" → "example.org"; null without a domain.
export function emailDomain(text: string): string | null {
  let address = (text ?? '').trim().toLowerCase();
  const bracketed = /<([^<>]*)>/.exec(address);
  if (bracketed) address = bracketed[1] ?? '';
  const at = address.lastIndexOf('@');
  if (at < 0 || at === address.length - 1) return null;
  const domain = address.slice(at + 1).replace(/[>,;\s]+$/, '');
  return domain === '' ? null : domain;
}

// Whole kilobytes below a megabyte, one decimal from a megabyte up.
export function formatAttachmentSize(bytes: number): string {
  if (bytes >= 1048576) return `${(bytes / 1048576).toFixed(1)} MB`;
  if (bytes >= 1024) return `${Math.round(bytes / 1024)} KB`;
  return `${bytes} B`;
}
