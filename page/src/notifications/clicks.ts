// Clicks on new-mail notifications: the shell hands back the notification's user info, whose
// values are texts; a click that names no account is ignored.
import { listen, shellEvents } from '../shell/bridge';
import { openDediFromNotification, type NotificationTarget } from './openFromNotification';

export interface NotificationClick extends NotificationTarget {
  accountId: string;
  email: string;
  folder: string;
  from?: string;
  subject?: string;
}

function text(value: unknown): string | undefined {
  return typeof value === 'string' ? value : undefined;
}

export function parseNotificationClick(payload: unknown): NotificationClick | null {
  if (payload === null || typeof payload !== 'object' || Array.isArray(payload)) return null;
  const p = payload as Record<string, unknown>;
  const accountId = text(p.accountId);
  if (!accountId) return null;
  const click: NotificationClick = {
    accountId,
    email: text(p.email) ?? '',
    folder: text(p.folder) || 'INBOX',
  };
  const uuid = text(p.uuid);
  if (uuid) click.uuid = uuid;
  const uid =
    typeof p.uid === 'number' ? p.uid : typeof p.uid === 'string' && p.uid.trim() !== '' ? Number(p.uid) : NaN;
  if (Number.isFinite(uid)) click.uid = uid;
  const from = text(p.from);
  if (from !== undefined) click.from = from;
  const subject = text(p.subject);
  if (subject !== undefined) click.subject = subject;
  return click;
}

// The shell notification package's own click event, for desktops whose notifications do not go
// through the program's bridge; its payload carries the user info as `extra`.
export const ACTION_PERFORMED_EVENT = 'actionPerformed';

function openClick(payload: unknown): void {
  const click = parseNotificationClick(payload);
  if (click) void openDediFromNotification(click);
}

function subscribe(name: string, handler: (payload: unknown) => void): (() => void) | null {
  try {
    return listen(name, handler);
  } catch (error) {
    console.error(`velmora: could not listen to ${name}: ${String(error)}`);
    return null;
  }
}

// Subscribes to both kinds of click; returns the function that ends the subscriptions.
export function listenNotificationClicks(): () => void {
  const ends = [
    subscribe(shellEvents.notificationClick, openClick),
    subscribe(ACTION_PERFORMED_EVENT, (payload) => {
      if (payload !== null && typeof payload === 'object') openClick((payload as { extra?: unknown }).extra);
    }),
  ];
  return () => {
    for (const end of ends) end?.();
  };
}
