// What the mail view says to a screen reader without moving the focus when the watcher reports new
// mail (the result of a send is the outbox's own). Each event is announced once, through the live
// regions.
import { translate } from '../core/locale';
import { announce } from '../ui/announce';

// The words for one report of new mail (the watcher's velmora:new-dedi detail), or null when it
// names no new message.
export function newMailText(detail: unknown): string | null {
  if (!detail || typeof detail !== 'object') return null;
  const { count, email } = detail as { count?: unknown; email?: unknown };
  if (typeof count !== 'number' || !Number.isInteger(count) || count < 1) return null;
  const address = typeof email === 'string' ? email.trim() : '';
  if (count === 1) return address ? translate('New message for {email}', { email: address }) : translate('New message');
  return address
    ? translate('{count} new messages for {email}', { count, email: address })
    : translate('{count} new messages', { count });
}

export function announceNewMail(detail: unknown): void {
  const text = newMailText(detail);
  if (text !== null) announce(text);
}
