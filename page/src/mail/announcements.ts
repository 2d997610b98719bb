// What the mail view says to a screen reader without moving the focus: new mail as the watcher
// reports it, and the result of sending. Each event is announced once, through the live regions.
import { translate } from '../core/locale';
import type { OutboxNotice } from '../outbox/outbox';
import { announce, type Politeness } from '../ui/announce';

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

// What came of a send, in the words the sending bar shows; a message that did not leave is said
// at once (assertive), a sent one when the reader is free.
export function sendResultText(notice: Pick<OutboxNotice, 'kind' | 'text'>): string {
  if (notice.kind === 'sent') return notice.text;
  if (notice.kind === 'waiting')
    return translate('The mail server cannot be reached. The message waits in the Outbox and is sent when it can be.');
  return translate('The message was not sent: {reason}', { reason: notice.text });
}

export function sendResultPoliteness(notice: Pick<OutboxNotice, 'kind'>): Politeness {
  return notice.kind === 'sent' ? 'polite' : 'assertive';
}

export function announceSendResult(notice: Pick<OutboxNotice, 'kind' | 'text'>): void {
  announce(sendResultText(notice), sendResultPoliteness(notice));
}
