// Before a link from mail opens: does it go where the reader was told? The text of a link is
// compared with its destination by registrable domain (the public suffix list decides what one
// site is: "login.bank.co.uk" and "bank.co.uk" are one, "bank.co.uk.evil.net" is another), and
// destinations that hide what they are (a look-alike host, a bare server number, a user name in
// front of the host) are named before they open. The suffix list is large, so this module is
// loaded only when a link from mail is about to open.
import { getDomain, parse } from 'tldts';
import { showHost, type HostConcern } from './linkHosts';

export type LinkReason = 'text-elsewhere' | 'mail-elsewhere' | 'lookalike-host' | 'ip-address' | 'user-info';

export interface LinkVerdict {
  /** Whether the link may open without asking. */
  direct: boolean;
  reasons: LinkReason[];
  /** The address to open: the link's own, without a user name in front of its host. */
  url: string;
  /** The real destination as the reader is shown it: the host in ASCII when it is a look-alike. */
  destination: string;
  /** What the link's text named, when it named an address or a domain. */
  shown: string | null;
  /** The look-alike host in its ASCII form, when that is a reason. */
  asciiHost: string | null;
  concern: HostConcern | null;
}

const SUFFIX_OPTIONS = { allowPrivateDomains: true } as const;
const IPV4 = /^\d{1,3}(?:\.\d{1,3}){3}$/;
// Around an address in running text: brackets, quotes and closing punctuation.
const WRAPPING = /^[<("'«“‘[\s]+|[>)"'»”’\]\s.,;:!?]+$/g;
const EMAIL = /^[^\s@<>()",;:]+@([^\s@<>()",;:/?#]+)$/;

function registrable(host: string): string {
  const bare = host
    .replace(/^\[|\]$/g, '')
    .replace(/\.$/, '')
    .toLowerCase();
  return getDomain(bare, SUFFIX_OPTIONS) ?? bare;
}

// The ASCII host a piece of text names as a web host; null when it is not a host.
function asciiHostOf(text: string): string | null {
  try {
    const host = new URL(`http://${text}`).hostname;
    return host === '' ? null : host;
  } catch {
    return null;
  }
}

export interface ShownAddress {
  /** The text as an address, for the dialog. */
  text: string;
  /** A web host it names (ASCII), if any. */
  host: string | null;
  /** The mail address it names, in lower case, if any. */
  email: string | null;
}

/**
 * What a link's visible text names, when the whole text is one address: a web address with its
 * scheme, a mail address (with or without "mailto:"), or a domain with a known public suffix
 * (and maybe a path). Running text, and words with a dot that are no domain ("report.pdf"), name
 * nothing.
 */
export function shownAddress(visible: string): ShownAddress | null {
  const text = visible.replace(/\s+/g, ' ').replace(WRAPPING, '');
  if (text === '' || /\s/.test(text)) return null;
  const scheme = /^([a-z][a-z0-9+.-]*):/i.exec(text)?.[1]?.toLowerCase();
  if (scheme === 'mailto' || (scheme === undefined && text.includes('@') && !text.includes('/'))) {
    const address = text.replace(/^mailto:/i, '').split('?', 1)[0] ?? '';
    let decoded = address;
    try {
      decoded = decodeURIComponent(address);
    } catch {
      // As written.
    }
    const domain = EMAIL.exec(decoded)?.[1];
    if (!domain) return null;
    return { text, host: asciiHostOf(domain), email: decoded.toLowerCase() };
  }
  if (scheme !== undefined) {
    if (!/^[a-z][a-z0-9+.-]*:\/\//i.test(text)) return null;
    try {
      const url = new URL(text);
      return url.hostname === '' ? null : { text, host: url.hostname, email: null };
    } catch {
      return null;
    }
  }
  const hostPart = text.split(/[/?#]/, 1)[0] ?? '';
  if (!hostPart.includes('.') || hostPart.includes('@')) return null;
  const host = asciiHostOf(hostPart);
  if (host === null) return null;
  if (IPV4.test(host)) return { text, host, email: null };
  const parsed = parse(host, SUFFIX_OPTIONS);
  if (!parsed.domain || !(parsed.isIcann || parsed.isPrivate)) return null;
  return { text, host, email: null };
}

function mailRecipients(url: URL): string[] {
  const decode = (part: string) => {
    try {
      return decodeURIComponent(part);
    } catch {
      return part;
    }
  };
  const addresses = url.pathname.split(',').map(decode);
  for (const [name, value] of url.searchParams) {
    if (name.toLowerCase() === 'to') addresses.push(...value.split(','));
  }
  return addresses.map((address) => address.trim().toLowerCase()).filter((address) => address !== '');
}

function emailDomainOf(address: string): string {
  return address.slice(address.lastIndexOf('@') + 1);
}

/** Whether a link from mail opens at once, or the reader is asked first, and why. */
export function checkLink(address: string, visible: string): LinkVerdict {
  const target = address.trim();
  const shown = shownAddress(visible);
  const verdict: LinkVerdict = {
    direct: true,
    reasons: [],
    url: target,
    destination: target,
    shown: shown?.text ?? null,
    asciiHost: null,
    concern: null,
  };
  let url: URL;
  try {
    url = new URL(target);
  } catch {
    // Not an address at all: the opener refuses it.
    return verdict;
  }
  const ask = (reason: LinkReason) => {
    if (!verdict.reasons.includes(reason)) verdict.reasons.push(reason);
    verdict.direct = false;
  };

  if (url.protocol === 'mailto:') {
    const recipients = mailRecipients(url);
    verdict.destination = `mailto:${recipients.join(',')}`;
    if (shown?.email) {
      if (!recipients.includes(shown.email)) ask('mail-elsewhere');
    } else if (shown?.host) {
      const site = registrable(shown.host);
      if (!recipients.some((recipient) => registrable(emailDomainOf(recipient)) === site)) ask('mail-elsewhere');
    }
    return verdict;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return verdict;

  if (url.username !== '' || url.password !== '') {
    ask('user-info');
    url.username = '';
    url.password = '';
  }
  const host = url.hostname;
  if (IPV4.test(host) || host.startsWith('[')) ask('ip-address');
  const hostShown = showHost(host);
  if (hostShown.concern !== null) {
    ask('lookalike-host');
    verdict.asciiHost = hostShown.ascii;
    verdict.concern = hostShown.concern;
  }
  if (shown?.host && registrable(shown.host) !== registrable(host)) ask('text-elsewhere');
  else if (shown?.email && !shown.host) ask('text-elsewhere');

  verdict.url = url.href;
  // The destination as it is opened, its host as the reader should read it.
  verdict.destination = `${url.protocol}//${hostShown.text}${url.port ? `:${url.port}` : ''}${url.pathname}${url.search}${url.hash}`;
  return verdict;
}
