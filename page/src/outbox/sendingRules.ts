// The outbox's rules, free of timers and requests: when to try again, what a failure means for a
// message (try again later, wait for the user, wait for a sign-in), whether the service's answer
// confirms the send, and the Message-ID a message is sent with.
import { tk, translate } from '../core/locale';
import { refusalStatus, SESSION_EXPIRED } from '../api/request';
import type { OutboxEntry } from './types';

// Waits between tries while the service cannot be reached: quick at first, then every 5 minutes.
export const RETRY_DELAYS_MS = [5_000, 15_000, 30_000, 60_000, 120_000, 300_000] as const;

export function retryDelay(attempts: number): number {
  const at = Math.min(Math.max(attempts, 1), RETRY_DELAYS_MS.length) - 1;
  return RETRY_DELAYS_MS[at]!;
}

export const NOT_SENT = tk('Failed to send message.');
export const WAITING_FOR_SIGN_IN = tk('Waiting for you to sign in to {email} again.');

// A fresh Message-ID at the sender's domain: the client names the message, so that a copy the
// service filed in Sent can be recognised when the answer to the send was lost.
export function newMessageId(id: string, senderEmail: string): string {
  const at = senderEmail.lastIndexOf('@');
  const domain =
    at >= 0
      ? senderEmail
          .slice(at + 1)
          .trim()
          .toLowerCase()
      : '';
  const safe = /^[a-z0-9.-]+$/.test(domain) ? domain : 'localhost';
  return `<${id}@${safe}>`;
}

// The service's answer to a send: only an explicit success confirms it.
export function answerConfirms(text: string): boolean {
  try {
    const answer: unknown = JSON.parse(text);
    return answer !== null && typeof answer === 'object' && (answer as { success?: unknown }).success === true;
  } catch {
    return false;
  }
}

export type FailureOutcome =
  /** Try again after the next delay; `uncertain` when the service may have sent it already. */
  | { kind: 'retry'; uncertain: boolean; text: string }
  /** The service refused this message: it waits for the user. */
  | { kind: 'refused'; text: string }
  /** The mailbox's session is gone: it waits until the mailbox is signed in again. */
  | { kind: 'signed-out' };

// A transport failure that happened before anything reached the service.
const NEVER_CONNECTED =
  /couldn't connect|could not connect|connection refused|failed to connect|could not resolve|couldn't resolve|not allowed/i;

export function failureOutcome(failure: unknown): FailureOutcome {
  const text = failure instanceof Error ? failure.message : String(failure);
  const status = refusalStatus(failure);
  if (status === null) {
    if (text === translate(SESSION_EXPIRED)) return { kind: 'signed-out' };
    // No answer: the request may or may not have reached the service.
    return { kind: 'retry', uncertain: !NEVER_CONNECTED.test(text), text };
  }
  if (status === 401) return { kind: 'signed-out' };
  if (status === 429 || status === 425) return { kind: 'retry', uncertain: false, text };
  if (status === 408 || status >= 500) return { kind: 'retry', uncertain: status !== 503, text };
  return { kind: 'refused', text };
}

// The text field of the entry by its form name.
export function fieldOf(entry: Pick<OutboxEntry, 'fields'>, name: string): string {
  return entry.fields.find(([n]) => n === name)?.[1] ?? '';
}

// What to look for in Sent: the subject, else the first recipient's address.
export function searchTextFor(entry: Pick<OutboxEntry, 'fields'>): string {
  const subject = fieldOf(entry, 'subject').trim();
  if (subject !== '') return subject;
  const first = fieldOf(entry, 'to').split(/[,;]/)[0] ?? '';
  const angle = /<([^>]+)>/.exec(first);
  return (angle ? angle[1]! : first).trim();
}

// Copies in Sent that may be this message: filed since shortly before it was first kept.
export function candidatesFor<T extends { date?: string }>(
  entry: Pick<OutboxEntry, 'createdAt'>,
  rows: readonly T[],
): T[] {
  const since = entry.createdAt - 10 * 60_000;
  return rows.filter((row) => {
    const t = Date.parse(row.date ?? '');
    return !Number.isFinite(t) || t >= since;
  });
}
