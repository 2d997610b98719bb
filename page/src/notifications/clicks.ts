// Clicks on new-mail notifications: the shell hands back the notification's user info, whose
// values are texts; a click that names no account is ignored.
import { listen, shellEvents } from '../shell/bridge';
import { openDediFromNotification, type NotificationTarget } from '../root/openFromNotification';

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

// Subscribes to the shell's click events; returns the unsubscribe.
export function listenNotificationClicks(): () => void {
  try {
    return listen(shellEvents.notificationClick, (payload) => {
      const click = parseNotificationClick(payload);
      if (click) void openDediFromNotification(click);
    });
  } catch (error) {
    console.error(`velmora: could not listen to notification clicks: ${String(error)}`);
    return () => {};
  }
}
