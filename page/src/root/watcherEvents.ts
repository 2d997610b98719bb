// The watcher's events, as the watcher wiring hands them on. Each event names the mailbox it
// belongs to, and only a mailbox that is still signed in is acted on: an event that was on its way
// while its mailbox was removed writes nothing, raises nothing and removes nothing. Malformed
// payloads are ignored.
import type { Folder } from '../../../types/dedi';
import { pageEvents, sendPageEvent } from '../core/pageEvents';
import { isListedAccountKey, saveFolders, saveList, saveMessageBody } from '../api/cache';
import { activeAccountId } from '../session/accounts';
import { sessionLostInBackground } from './sessionLoss';
import { inboxUnreadOf, observeUnread, requestAttention } from '../watcher/unread';

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// The payload's owner when it is a mailbox still signed in, else null.
function ownerOf(payload: Record<string, unknown>): string | null {
  const accountId = payload.accountId;
  return typeof accountId === 'string' && accountId !== '' && isListedAccountKey(accountId) ? accountId : null;
}

// velmora://folders: the account's folder tree.
export function onWatcherFolders(payload: unknown): void {
  if (!isRecord(payload) || !Array.isArray(payload.folders)) return;
  const accountId = ownerOf(payload);
  if (accountId === null) return;
  const folders = payload.folders as Folder[];
  saveFolders(folders, accountId);
  observeUnread(accountId, inboxUnreadOf(folders));
  sendPageEvent(pageEvents.accountsUpdated, { accountId });
}

// velmora://messages: the first page of a list, kept for a background account only (the mail
// view loads the active account's lists itself).
export function onWatcherMessages(payload: unknown): void {
  if (!isRecord(payload) || typeof payload.folder !== 'string' || !isRecord(payload.list)) return;
  const list = payload.list;
  if (!Array.isArray(list.messages)) return;
  const accountId = ownerOf(payload);
  if (accountId === null || accountId === activeAccountId()) return;
  const filter = typeof payload.filter === 'string' && payload.filter !== '' ? payload.filter : 'all';
  saveList(payload.folder, filter, list, accountId);
}

// velmora://message-prefetched: a new message, opened ahead of the user.
export function onWatcherMessagePrefetched(payload: unknown): void {
  if (!isRecord(payload) || typeof payload.folder !== 'string') return;
  const uid = payload.uid;
  if (uid === null || uid === undefined || payload.message === undefined) return;
  const accountId = ownerOf(payload);
  if (accountId === null) return;
  if (typeof uid !== 'number' && typeof uid !== 'string') return;
  saveMessageBody(payload.folder, uid, payload.message, accountId);
}

// velmora://new-dedi: new mail in a mailbox; the mail view refreshes and the window asks for the
// user's attention.
export function onWatcherNewDedi(payload: unknown): void {
  if (!isRecord(payload)) return;
  const accountId = ownerOf(payload);
  if (accountId === null) return;
  sendPageEvent(pageEvents.newDedi, {
    accountId,
    email: typeof payload.email === 'string' ? payload.email : '',
    folder: typeof payload.folder === 'string' && payload.folder !== '' ? payload.folder : 'INBOX',
    count: typeof payload.count === 'number' && Number.isFinite(payload.count) ? payload.count : 0,
  });
  requestAttention();
}

// velmora://session-lost: the service refused a mailbox's token during a poll.
export function onWatcherSessionLost(payload: unknown): void {
  if (!isRecord(payload)) return;
  const accountId = ownerOf(payload);
  if (accountId !== null) sessionLostInBackground(accountId);
}
