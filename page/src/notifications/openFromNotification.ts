// Opening the message a notification click names. A click for another signed-in mailbox makes
// that mailbox active by a reload; when only the uid is known, the message to open rides across
// the reload in session storage and is replayed once the mail layout has started.
import { navigation } from '../core/navigation';
import { pageEvents, sendPageEvent } from '../core/pageEvents';
import { activateAccount, activeAccountId } from '../session/accounts';
import { windowOperation } from '../shell/bridge';

export const PENDING_OPEN_KEY = 'velmora.desktop.pendingOpen';
// Long enough for the mail layout to have started listening after the reload.
export const REPLAY_DELAY_MS = 400;

export interface NotificationTarget {
  accountId?: string;
  folder?: string;
  uuid?: string;
  uid?: number;
}

export interface PendingOpen {
  folder: string;
  uid: number;
  accountId: string;
}

async function bringWindowForward(): Promise<void> {
  for (const operation of ['unminimize', 'show', 'set_focus'] as const) {
    await windowOperation(operation).catch(() => {});
  }
}

export async function openDediFromNotification(payload: NotificationTarget): Promise<void> {
  await bringWindowForward();
  const folder = payload.folder || 'INBOX';
  const uuid = payload.uuid || undefined;
  const uid = typeof payload.uid === 'number' && Number.isFinite(payload.uid) ? payload.uid : undefined;
  const target = uuid ? `/email/${encodeURIComponent(uuid)}` : '/inbox';

  if (payload.accountId && payload.accountId !== activeAccountId()) {
    // A mailbox that is no longer signed in: the window came forward, nothing more.
    if (!activateAccount(payload.accountId)) return;
    if (!uuid && uid !== undefined) {
      const entry: PendingOpen = { folder, uid, accountId: payload.accountId };
      try {
        window.sessionStorage.setItem(PENDING_OPEN_KEY, JSON.stringify(entry));
      } catch (error) {
        console.error(`velmora: could not keep the message to open across the reload: ${String(error)}`);
      }
    }
    navigation.load(target);
    return;
  }

  if (uuid) {
    sendPageEvent(pageEvents.openDedi, { folder, uuid, uid, accountId: payload.accountId });
    if (window.location.pathname !== target) window.history.pushState(null, '', target);
  } else if (uid !== undefined) {
    sendPageEvent(pageEvents.openDedi, { folder, uid, accountId: payload.accountId });
  }
}

// The entry is read and deleted once per page; until its event is sent it is held here, so a
// replay cancelled by an unmount (and mounted again) still sends it.
let taken = false;
let held: PendingOpen | null = null;

function takePendingOpen(): PendingOpen | null {
  if (taken) return held;
  taken = true;
  try {
    const text = window.sessionStorage.getItem(PENDING_OPEN_KEY);
    window.sessionStorage.removeItem(PENDING_OPEN_KEY);
    if (text === null) return null;
    const value: unknown = JSON.parse(text);
    if (value === null || typeof value !== 'object') return null;
    const record = value as Record<string, unknown>;
    const uid = typeof record.uid === 'number' ? record.uid : Number(record.uid);
    if (record.uid === null || record.uid === undefined || record.uid === '' || !Number.isFinite(uid)) return null;
    held = {
      folder: typeof record.folder === 'string' && record.folder !== '' ? record.folder : 'INBOX',
      uid,
      accountId: typeof record.accountId === 'string' ? record.accountId : '',
    };
  } catch {
    held = null;
  }
  return held;
}

// Replays a pending open after the delay; returns the cancel for an unmount.
export function replayPendingOpen(): () => void {
  const entry = takePendingOpen();
  if (!entry) return () => {};
  const timer = window.setTimeout(() => {
    held = null;
    sendPageEvent(pageEvents.openDedi, { folder: entry.folder, uid: entry.uid, accountId: entry.accountId });
  }, REPLAY_DELAY_MS);
  return () => window.clearTimeout(timer);
}

// Tests only.
export function resetPendingOpenForTests(): void {
  taken = false;
  held = null;
}
