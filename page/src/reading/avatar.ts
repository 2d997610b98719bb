// Sender avatars shared by the list, the reading pane and thread rows: a brand image for senders we
// ship a picture of, else the avatar service's picture of the address, else a coloured initial.
// Asking the avatar service tells it whom the user writes with (the hash of an address is easily
// matched), so it is asked only as far as the reader allows remote content: the switch, or the
// senders whose images always show.
import { avatarOrigin } from '../core/config';
import { remoteContentAllowed } from './remoteContent';
import { md5Hex } from '../ui/md5';

export type SenderBrand = 'aliexpress' | 'apple' | 'dhl' | 'google' | 'instagram' | 'meta' | 'temu' | 'bolt';

export function brandImagePath(key: SenderBrand): string {
  return `/img/senders/${key}.webp`;
}

// Exact sender domains: the regional sites of the review service, whose mail carries its regional
// brand picture.
const EXACT_DOMAINS: Readonly<Record<string, SenderBrand>> = {
  'trustpilot.com': 'bolt',
  'trustpilotmail.com': 'bolt',
  'trustpilot.co.uk': 'bolt',
  'trustpilot.de': 'bolt',
  'trustpilot.fr': 'bolt',
  'trustpilot.it': 'bolt',
  'trustpilot.es': 'bolt',
  'trustpilot.nl': 'bolt',
  'trustpilot.dk': 'bolt',
  'trustpilot.se': 'bolt',
};

// Domains matched with all their subdomains (mail.instagram.com, accounts.google.com).
const SUFFIX_DOMAINS: readonly (readonly [string, SenderBrand])[] = [
  ['facebookmail.com', 'meta'],
  ['meta.com', 'meta'],
  ['instagram.com', 'meta'],
  ['google.com', 'google'],
];

// People write from these; a person named "Google Fan" is not Google.
const CONSUMER_MAIL_DOMAINS = new Set(['gmail.com', 'googlemail.com']);

// Tested in this order against the display name and the address.
const KEYWORDS: readonly SenderBrand[] = ['apple', 'google', 'dhl', 'temu', 'aliexpress', 'instagram'];

function domainOf(address: string): string {
  const at = address.lastIndexOf('@');
  return at >= 0 ? address.slice(at + 1) : address;
}

export function senderBrandImage(name: string | null | undefined, address: string | null | undefined): string | null {
  const lowerAddress = (address ?? '').trim().toLowerCase();
  const domain = domainOf(lowerAddress);
  const exact = EXACT_DOMAINS[domain];
  if (exact) return brandImagePath(exact);
  for (const [suffix, key] of SUFFIX_DOMAINS) {
    if (domain === suffix || domain.endsWith(`.${suffix}`)) return brandImagePath(key);
  }
  if (CONSUMER_MAIL_DOMAINS.has(domain)) return null;
  const haystack = `${(name ?? '').toLowerCase()} ${lowerAddress}`;
  const keyword = KEYWORDS.find((word) => haystack.includes(word));
  return keyword ? brandImagePath(keyword) : null;
}

const COLOR_CLASSES = ['p0', 'p1', 'p2', 'p3', 'p4', 'p0', 'p1', 'p2', 'p3', 'p4', 'p5', 'p6', 'p7'] as const;
export type AvatarColor = (typeof COLOR_CLASSES)[number];

// The colour of an initial. The running value is deliberately not wrapped to 32 bits (only the
// shifted term is), so colours stay the same as every other client of the service shows them.
export function avatarColorClass(text: string | null | undefined): AvatarColor {
  const value = text ?? '';
  if (value === '') return 'p0';
  let h = 0;
  for (let i = 0; i < value.length; i++) {
    h = value.charCodeAt(i) + ((h << 5) - h);
  }
  return COLOR_CLASSES[Math.abs(h) % COLOR_CLASSES.length] ?? 'p0';
}

// The first character of the name (else of the address), upper-cased; "?" with neither.
export function avatarInitial(name: string | null | undefined, address?: string | null): string {
  const source = (name ?? '').trim() || (address ?? '').trim();
  const first = Array.from(source)[0];
  return first ? first.toUpperCase() : '?';
}

// Looked-up avatars: one answer per address for the life of the page, one lookup at a time per
// address. undefined in the cache means "not asked yet"; null means "has none".
const answers = new Map<string, string | null>();
const pending = new Map<string, Promise<string | null>>();
const listeners = new Set<() => void>();

export function avatarKey(address: string | null | undefined): string {
  return (address ?? '').trim().toLowerCase();
}

export function avatarUrl(origin: string, key: string): string {
  return `${origin}/avatar/${md5Hex(key)}?d=404&s=80`;
}

// The cached answer for an address, without starting a lookup.
export function cachedAvatar(address: string | null | undefined): string | null | undefined {
  const key = avatarKey(address);
  if (key === '') return null;
  return answers.get(key);
}

function loadImage(url: string): Promise<boolean> {
  return new Promise((resolve) => {
    const image = new Image();
    image.referrerPolicy = 'no-referrer';
    image.onload = () => resolve(true);
    image.onerror = () => resolve(false);
    image.src = url;
  });
}

/** Whether the avatar service may be asked about this address. */
export function avatarLookupAllowed(address: string | null | undefined): boolean {
  const key = avatarKey(address);
  return key !== '' && remoteContentAllowed({ sender: key });
}

export function lookedUpAvatar(address: string | null | undefined): Promise<string | null> {
  const key = avatarKey(address);
  if (key === '' || !avatarLookupAllowed(key)) return Promise.resolve(null);
  const known = answers.get(key);
  if (known !== undefined) return Promise.resolve(known);
  const running = pending.get(key);
  if (running) return running;
  const origin = avatarOrigin();
  // A deployment without an avatar service has nothing to look up.
  if (origin === '') return Promise.resolve(null);
  const url = avatarUrl(origin, key);
  const lookup = loadImage(url).then((found) => {
    const answer = found ? url : null;
    answers.set(key, answer);
    pending.delete(key);
    for (const listener of [...listeners]) listener();
    return answer;
  });
  pending.set(key, lookup);
  return lookup;
}

export function subscribeAvatars(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

// Tests only.
export function resetAvatarsForTests(): void {
  answers.clear();
  pending.clear();
  listeners.clear();
}
