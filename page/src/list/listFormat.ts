// What a list row shows as its time and its correspondent.
import type { MessageSummary } from '../../../types/dedi';
import { currentLocale, translate } from '../core/locale';

const MINUTE = 60_000;

// Formatters are costly to build and rows ask for one each; one per locale and style.
const formatters = new Map<string, Intl.DateTimeFormat>();

function dateFormatter(locale: string, withYear: boolean): Intl.DateTimeFormat {
  const key = `${locale}|${withYear ? 'y' : ''}`;
  let formatter = formatters.get(key);
  if (!formatter) {
    formatter = new Intl.DateTimeFormat(
      locale,
      withYear ? { month: 'short', day: 'numeric', year: '2-digit' } : { month: 'short', day: 'numeric' },
    );
    formatters.set(key, formatter);
  }
  return formatter;
}

// "now", "{n}m" or "{n}h" within a day; older dates as a short date, with the year only when it
// is not the current one. An unreadable date shows nothing.
export function formatListTime(date: string | number | Date, now: Date = new Date()): string {
  const when = date instanceof Date ? date : new Date(date);
  const time = when.getTime();
  if (Number.isNaN(time)) return '';
  const minutes = Math.floor((now.getTime() - time) / MINUTE);
  if (minutes < 1) return translate('now');
  if (minutes < 60) return translate('{n}m', { n: minutes });
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return translate('{n}h', { n: hours });
  return dateFormatter(currentLocale(), when.getFullYear() !== now.getFullYear()).format(when);
}

export interface Correspondent {
  // The short name the row shows.
  name: string;
  address: string;
  // The longest name known, for the tooltip and brand images.
  fullName: string;
}

const NONE: Correspondent = { name: '—', address: '', fullName: '' };

// "Name <address>" with optional quotes around the name.
const NAMED_ADDRESS = /^(.*?)\s*<([^<>]*)>$/;

function fromRecipientText(text: string): Correspondent {
  const first = (text.split(',')[0] ?? '').trim();
  const named = NAMED_ADDRESS.exec(first);
  if (named) {
    const rawName = (named[1] ?? '').trim();
    const address = (named[2] ?? '').trim();
    const unquoted = rawName.replace(/^["']|["']$/g, '').trim();
    return { name: unquoted || address, address, fullName: rawName };
  }
  const at = first.indexOf('@');
  return { name: at > 0 ? first.slice(0, at) : first, address: first, fullName: first };
}

// Who a row is about: the sender, or for drafts and the sent and drafts folders, the first
// recipient (from the parsed list, else from a draft's recipient text).
export function listCorrespondent(summary: MessageSummary, showRecipients: boolean): Correspondent {
  if (summary.isDraft || showRecipients) {
    const first = Array.isArray(summary.to) ? summary.to[0] : undefined;
    if (first) {
      return {
        name: first.displayShort || first.name || first.address || '—',
        address: first.address || '',
        fullName: first.name || first.displayShort || first.address || '',
      };
    }
    const text = summary.toRecipients ?? '';
    if (text.trim() !== '') return fromRecipientText(text);
    return { ...NONE };
  }
  const from = summary.from;
  return {
    name: from?.name || from?.address || '?',
    address: from?.address || '',
    fullName: from?.name || from?.address || '',
  };
}
