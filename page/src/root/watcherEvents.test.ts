import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Folder, Message } from '../../../types/dedi';
import { navigation } from '../core/navigation';
import { bodyKey, flushDediCaches, listKey, peekRecord, storageKeyFor } from '../api/cache';
import { removeAccount } from '../session/accounts';
import { sessionLostInBackground } from './sessionLoss';
import { ADA, GRACE, fixture, signedIn } from '../testing/session';
import { onWatcherFolders, onWatcherMessagePrefetched, onWatcherMessages } from './watcherEvents';
import * as unread from '../watcher/unread';

const folders = fixture<Folder[]>('folders.json');
const listPage = fixture<{ messages: unknown[] }>('list-page.json');
const message = fixture<Message>('message.json');

const foldersOf = (accountId: string) => ({ accountId, folders });
const messagesOf = (accountId: string) => ({ accountId, folder: 'INBOX', filter: 'all', list: listPage });
const prefetchedOf = (accountId: string) => ({ accountId, folder: 'INBOX', uid: 41, message });

let updated: unknown[];
const onUpdated = (event: Event) => updated.push((event as CustomEvent).detail);

beforeEach(() => {
  updated = [];
  window.addEventListener('velmora:accounts-updated', onUpdated);
  vi.spyOn(navigation, 'load').mockImplementation(() => {});
  vi.spyOn(unread, 'observeUnread');
});

afterEach(() => {
  window.removeEventListener('velmora:accounts-updated', onUpdated);
  vi.restoreAllMocks();
});

describe("the watcher's mail events", () => {
  it('write into the cache of the mailbox they name', async () => {
    await signedIn(GRACE, ADA);
    onWatcherFolders(foldersOf('acc-grace'));
    onWatcherMessages(messagesOf('acc-grace'));
    onWatcherMessagePrefetched(prefetchedOf('acc-grace'));
    const grace = peekRecord('acc-grace');
    expect(grace?.folders).toEqual(folders);
    expect(Object.keys(grace?.lists ?? {})).toEqual([listKey('INBOX', 'all')]);
    expect(Object.keys(grace?.bodies ?? {})).toEqual([bodyKey('INBOX', 41)]);
    expect(peekRecord('acc-ada')?.folders).toEqual([]);
    expect(unread.observeUnread).toHaveBeenCalledWith('acc-grace', 7);
    expect(updated).toEqual([{ accountId: 'acc-grace' }]);
  });

  it("leave the active mailbox's lists to the mail view", async () => {
    await signedIn(GRACE, ADA);
    onWatcherMessages(messagesOf('acc-ada'));
    expect(peekRecord('acc-ada')?.lists).toEqual({});
  });

  it.each([
    ['folders without a list', { accountId: 'acc-grace', folders: 'INBOX' }],
    ['messages without a folder', { accountId: 'acc-grace', list: listPage }],
    ['a message without a uid', { accountId: 'acc-grace', folder: 'INBOX', uid: null, message }],
    ['no owner', { folder: 'INBOX', uid: 41, message, folders, list: listPage }],
    ['not a record', 'acc-grace'],
  ])('ignore %s', async (_what, payload) => {
    await signedIn(GRACE, ADA);
    onWatcherFolders(payload);
    onWatcherMessages(payload);
    onWatcherMessagePrefetched(payload);
    flushDediCaches();
    expect(window.localStorage.getItem(storageKeyFor('acc-grace'))).toBeNull();
    expect(updated).toEqual([]);
  });

  it.each<[string, () => void]>([
    ['removed', () => removeAccount('acc-grace')],
    ['lost in the background', () => sessionLostInBackground('acc-grace')],
  ])('that arrive after their mailbox was %s write nothing of it', async (_what, remove) => {
    await signedIn(GRACE, ADA);
    remove();
    onWatcherFolders(foldersOf('acc-grace'));
    onWatcherMessages(messagesOf('acc-grace'));
    onWatcherMessagePrefetched(prefetchedOf('acc-grace'));
    flushDediCaches();
    expect(window.localStorage.getItem(storageKeyFor('acc-grace'))).toBeNull();
    expect(unread.observeUnread).not.toHaveBeenCalled();
    expect(updated).toEqual([]);
  });
});
