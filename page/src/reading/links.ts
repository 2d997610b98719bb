// Links and sizes as the reading pane shows them: opening an address from a message outside the
// app, the domain of a sender's address, and attachment sizes.
import { hasShell, openUrl } from '../shell/bridge';

// What a mail program may take from a mailto: link. Others ("attach", "attachment") let a link
// from mail make the desktop's mail program attach local files.
const MAILTO_FIELDS = new Set(['to', 'cc', 'bcc', 'subject', 'body', 'in-reply-to']);
const CONTROL = /[\u0000-\u001f\u007f]/;
const SCHEME = /^([a-z][a-z0-9+.-]*):/i;

function refuse(why: string): null {
  console.debug(`velmora: a link from mail was not opened: ${why}`);
  return null;
}

function fieldName(part: string): string | null {
  const name = part.split('=', 1)[0] ?? '';
  try {
    return decodeURIComponent(name).trim().toLowerCase();
  } catch {
    return null;
  }
}

// The mailto: address with only the fields a link should give a mail program, in their order.
function mailtoForDesktop(url: string): string {
  const withoutFragment = url.split('#', 1)[0] ?? '';
  const q = withoutFragment.indexOf('?');
  if (q < 0) return withoutFragment;
  const address = withoutFragment.slice(0, q);
  const parts = withoutFragment.slice(q + 1).split('&');
  const kept = parts.filter((part) => {
    const name = fieldName(part);
    return name !== null && MAILTO_FIELDS.has(name);
  });
  if (kept.length < parts.filter((part) => part !== '').length) {
    console.debug(
      'velmora: fields of a mailto link other than to, cc, bcc, subject, body and in-reply-to were left out',
    );
  }
  return kept.length > 0 ? `${address}?${kept.join('&')}` : address;
}

/**
 * The address a link from mail may hand to the desktop: a web address with a host (and no user
 * name dressing one site up as another), or a mail address with only the fields of
 * MAILTO_FIELDS. Null for anything else (script URLs, tel:, file:, the page's own scheme).
 */
export function mailLinkForDesktop(url: string): string | null {
  const target = typeof url === 'string' ? url.trim() : '';
  if (target === '') return null;
  if (CONTROL.test(target)) return refuse('control characters in the address');
  const scheme = SCHEME.exec(target)?.[1]?.toLowerCase();
  if (scheme === 'mailto') return mailtoForDesktop(target);
  if (scheme !== 'http' && scheme !== 'https') return refuse(`the scheme ${scheme ?? '(none)'} is not opened`);
  let parsed: URL;
  try {
    parsed = new URL(target);
  } catch {
    return refuse('not an address');
  }
  if (parsed.username !== '' || parsed.password !== '') return refuse('a web address with a user name');
  // As parsed: the desktop gets the address that was checked.
  return parsed.href;
}

// Opens a web or mail address from mail with the desktop's handler (the shell's opener), else in
// a new browser window. Answers whether it was opened: false for a refused address, and false
// when the shell's opener said no.
export async function openExternalUrl(url: string): Promise<boolean> {
  const target = mailLinkForDesktop(url);
  if (target === null) return false;
  if (hasShell()) {
    try {
      await openUrl(target);
      return true;
    } catch (error) {
      console.error(`velmora: the desktop did not open a link: ${String(error)}`);
      return false;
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
