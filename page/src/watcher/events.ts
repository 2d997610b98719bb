// The watcher's events that carry mail data, as the watcher wiring hands them on. Each event names
// the mailbox it belongs to, and only a mailbox that is still signed in has it written into its
// cache: an event that was on its way while its mailbox was removed writes nothing. Malformed
// payloads are ignored.
import type { Folder } from '../../../types/dedi';
import { pageEvents, sendPageEvent } from '../core/pageEvents';
import { isListedAccountKey, saveFolders, saveList, saveMessageBody } from '../dedi/cache';
import { activeAccountId } from '../session/accounts';
import { inboxUnreadOf, observeUnread } from './unread';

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
