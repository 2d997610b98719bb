// Small rules of the reading pane, kept apart from rendering: which folder is a spam folder, the
// list position, recipient lists, dates, attachment addresses and the external-sender domain.
import type { Address, Folder, Message, MessageSummary } from '../../../types/dedi';
import { currentLocale, translate } from '../core/locale';
import { accountBaseUrl } from '../session/accounts';
import { emailDomain } from './links';

type Recipient = Partial<Pick<Address, 'display' | 'displayShort' | 'address' | 'name'>>;

// The list's folder is a spam folder by its name, or by the role of the top-level folder of that name.
export function isSpamFolder(folder: string, folders: readonly Folder[]): boolean {
  const lower = folder.toLowerCase();
  if (lower === 'junk' || lower === 'spam') return true;
  return folders.some((entry) => entry.name === folder && (entry.role === 'junk' || entry.role === 'spam'));
}

// "{n} of {m}", empty when the open message is not among the loaded list items.
export function positionText(selectedIndex: number, total: number): string {
  if (!Number.isInteger(selectedIndex) || selectedIndex < 0) return '';
  return translate('{n} of {m}', { n: selectedIndex + 1, m: total });
}

export function recipientList(list: readonly Recipient[] | null | undefined): string {
  if (!Array.isArray(list)) return '';
  return list
    .map((entry) => entry?.display || entry?.address || '')
    .filter((text) => text !== '')
    .join(', ');
}

export function shortRecipientList(list: readonly Recipient[] | null | undefined): string {
  if (!Array.isArray(list)) return '';
  return list
    .map((entry) => entry?.displayShort || entry?.address || '')
    .filter((text) => text !== '')
    .join(', ');
}

export function senderName(from: Partial<Address> | null | undefined): string {
  return from?.name?.trim() || from?.address?.trim() || '?';
}

function formatDate(value: unknown, options: Intl.DateTimeFormatOptions): string {
  if (typeof value !== 'string' && typeof value !== 'number') return '';
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return '';
  try {
    return new Intl.DateTimeFormat(currentLocale(), options).format(date);
  } catch {
    return date.toLocaleString();
  }
}

export function headerDate(value: unknown): string {
  return formatDate(value, { day: 'numeric', month: 'short', year: 'numeric', hour: 'numeric', minute: '2-digit' });
}

export function threadDate(value: unknown): string {
  return formatDate(value, { month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' });
}

export function fullDate(value: unknown): string {
  return formatDate(value, { dateStyle: 'full', timeStyle: 'long' });
}

// Where an attachment downloads from: the address the service gave, else the service's own
// attachment path for the active account. Never a path on the page's origin: the page's server
// would answer it with a page of its own, saved under the attachment's name.
export function attachmentAddress(
  attachment: { url?: string | null; partId: string },
  uid: number,
  folder: string,
  serviceBase: string = accountBaseUrl(),
): string {
  if (typeof attachment.url === 'string' && attachment.url !== '') return attachment.url;
  const path = `/api/dedi/attachment/${uid}/${encodeURIComponent(attachment.partId)}`;
  return `${serviceBase.replace(/\/+$/, '')}${path}?folder=${encodeURIComponent(folder)}`;
}

export function attachmentsTitle(count: number): string {
  return count === 1 ? translate('{count} attachment', { count }) : translate('{count} attachments', { count });
}

// The user's domain when the sender writes from another one and the user wants to be warned.
export function externalSenderDomain(
  user: { email?: string; warnExternalEmail?: boolean } | null | undefined,
  senderAddress: string | null | undefined,
): string | null {
  if (!user || user.warnExternalEmail !== true) return null;
  const mine = emailDomain(user.email ?? '');
  const theirs = emailDomain(senderAddress ?? '');
  if (mine === null || theirs === null || mine === theirs) return null;
  return mine;
}

export function securityText(details: Message['details'] | null | undefined): string {
  const security = details?.security;
  if (security?.method === 'tls') return translate('Standard encryption (TLS)');
  if (security?.encrypted === true) return translate('Encrypted');
  return translate('Not encrypted');
}

export type ThreadEntry = Partial<Pick<MessageSummary, 'uid' | 'uuid' | 'folder' | 'from' | 'date' | 'subject'>> & {
  id?: number | string;
  contentPreview?: string;
};

export function threadKey(entry: ThreadEntry): string {
  return String(entry.uid ?? entry.id ?? '');
}

// Whether a thread entry is the message the pane shows.
export function isOpenEntry(entry: ThreadEntry, message: Partial<MessageSummary>): boolean {
  if (entry.uuid && message.uuid) return entry.uuid === message.uuid;
  if (entry.uid === undefined || entry.uid !== message.uid) return false;
  return !entry.folder || !message.folder || entry.folder === message.folder;
}
