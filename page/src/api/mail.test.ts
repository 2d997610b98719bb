import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Folder, Message } from '../../../types/dedi';
import { navigation } from '../core/navigation';
import { ADA, GRACE, fixture, settle, signedIn } from '../testing/session';
import { activateAccount, activeAccountId } from '../session/accounts';
import * as watcher from '../watcher/unread';
import { api } from './api';
import { bodyKey, cachedFolders, listKey, peekRecord, saveFolders, saveList, saveMessageBody } from './cache';

vi.mock('../watcher/unread', async (original) => {
  const real = await original<typeof import('../watcher/unread')>();
  return {
    ...real,
    observeUnread: vi.fn(),
    claimUnread: vi.fn(),
    withdrawUnread: vi.fn(),
    clearAllUnread: vi.fn(),
    refreshUnreadFromCaches: vi.fn(),
    configureWatcher: vi.fn(),
    pollNow: vi.fn(),
  };
});

const folders = fixture<Folder[]>('folders.json');
const listPage = fixture<{ messages: unknown[] }>('list-page.json');
const message = fixture<Message>('message.json');

beforeEach(() => {
  vi.clearAllMocks();
  vi.spyOn(navigation, 'load').mockImplementation(() => {});
});

afterEach(() => vi.restoreAllMocks());

describe('reading mail into the cache', () => {
  it('caches the folder tree and reports the inbox count for the account', async () => {
    const shell = await signedIn(ADA);
    shell.route('GET', '/api/dedi/folders', { body: folders });
    expect(await api.getFolders()).toEqual(folders);
    expect(cachedFolders()).toEqual(folders);
    expect(watcher.observeUnread).toHaveBeenCalledWith('acc-ada', 7);
  });

  it.each([
    ['page 1 of the inbox', ['INBOX', 1, ''], '?folder=INBOX&page=1', listKey('INBOX', 'all')],
    [
      'page 1 of unread mail in a nested folder',
      ['Projects/Launch', 1, 'unread'],
      '?folder=Projects%2FLaunch&page=1&filter=unread',
      listKey('Projects/Launch', 'unread'),
    ],
    ['page 2, which this layer does not cache', ['INBOX', 2, ''], '?folder=INBOX&page=2', null],
  ])('lists %s', async (_what, args, expectedQuery, cachedUnder) => {
    const shell = await signedIn(ADA);
    shell.route('GET', '/api/dedi/messages', { body: listPage });
    await api.getMessages(...(args as [string, number, string]));
    expect(new URL(shell.requests[0]?.url ?? '').search).toBe(expectedQuery);
    expect(Object.keys(peekRecord()?.lists ?? {})).toEqual(cachedUnder ? [cachedUnder] : []);
  });

  it('caches an opened message, but never one the service could not read', async () => {
    const shell = await signedIn(ADA);
    shell.route('GET', '/api/dedi/message/41', { body: message });
    shell.route('GET', '/api/dedi/message/42', { body: { error: 'Message could not be read' } });
    await api.getMessage(41);
    expect(await api.getMessage(42)).toEqual({ error: 'Message could not be read' });
    expect(Object.keys(peekRecord()?.bodies ?? {})).toEqual([bodyKey('INBOX', 41)]);
    expect(new URL(shell.requests[0]?.url ?? '').search).toBe('?folder=INBOX&safe=1');
  });

  it('caches a message found by uuid under the folder it reports', async () => {
    const shell = await signedIn(ADA);
    shell.route('GET', `/api/dedi/message/uuid/${message.uuid}`, { body: { ...message, folder: 'Archive', uid: 9 } });
    await api.getMessageByUuid(message.uuid, 'INBOX');
    expect(Object.keys(peekRecord()?.bodies ?? {})).toEqual([bodyKey('Archive', 9)]);
    expect(new URL(shell.requests[0]?.url ?? '').search).toBe('?safe=1&folder=INBOX');
  });

  it('a switch of account while a list request is in flight drops its answer', async () => {
    const shell = await signedIn(GRACE, ADA);
    const release = shell.hold('GET', '/api/dedi/messages', { body: listPage });
    const pending = api.getMessages().then(
      () => 'resolved',
      (e: Error) => e.name,
    );
    await settle();
    expect(api.switchWebmailAccountLocal(' Grace@corvane.test ')).toBe(true);
    release();
    expect(await pending).toBe('AbortError');
    expect(activeAccountId()).toBe('acc-grace');
    expect(peekRecord('acc-ada')?.lists).toEqual({});
    expect(peekRecord('acc-grace')?.lists).toEqual({});
  });

  it('a slow answer for the previous account caches into that account, not the new one', async () => {
    const shell = await signedIn(GRACE, ADA);
    const release = shell.hold('GET', '/api/dedi/folders', { body: folders });
    const pending = api.getFolders();
    await settle();
    activateAccount('acc-grace');
    release();
    await pending;
    expect(cachedFolders('acc-ada')).toEqual(folders);
    expect(cachedFolders('acc-grace')).toBeNull();
  });

  it('a failed call changes nothing in the cache', async () => {
    const shell = await signedIn(ADA);
    saveFolders(folders);
    shell.route('GET', '/api/dedi/folders', { status: 500, body: { error: 'down' } });
    await expect(api.getFolders()).rejects.toThrow('Request failed: down');
    expect(cachedFolders()).toEqual(folders);
  });
});

describe('answers of another shape', () => {
  it.each<[string, string, unknown, () => Promise<unknown>, string]>([
    [
      'a folder tree with a nameless folder',
      '/api/dedi/folders',
      [{ displayName: 'Inbox' }],
      () => api.getFolders(),
      '0.name',
    ],
    [
      'a list whose messages are no list',
      '/api/dedi/messages',
      { ...listPage, messages: 'none' },
      () => api.getMessages(),
      'messages',
    ],
    ['a message whose uid is text', '/api/dedi/message/41', { ...message, uid: '41' }, () => api.getMessage(41), 'uid'],
    [
      'search results found with a query',
      '/api/dedi/search',
      { total: 1 },
      () => api.search('secret words'),
      'messages',
    ],
  ])(
    '%s: fail with the malformed-answer text, one log line, and nothing cached',
    async (_what, path, body, call, where) => {
      const shell = await signedIn(ADA);
      shell.route('GET', path, { body });
      const error = vi.spyOn(console, 'error').mockImplementation(() => {});
      await expect(call()).rejects.toThrow('Invalid JSON (200)');
      expect(error).toHaveBeenCalledTimes(1);
      const line = String(error.mock.calls[0]?.[0]);
      expect(line).toMatch(
        new RegExp(
          `^velmora: the answer to GET ${path.slice('/api/dedi'.length)} is not of the expected shape: ${where} is not `,
        ),
      );
      // Neither the query nor the value it had: both may be the user's mail.
      expect(line).not.toContain('secret');
      expect(line).not.toContain('"41"');
      expect(peekRecord()?.lists).toEqual({});
      expect(peekRecord()?.bodies).toEqual({});
      expect(cachedFolders()).toBeNull();
      expect(watcher.observeUnread).not.toHaveBeenCalled();
    },
  );

  it('keeps what the page does not know of an answer that has the shape', async () => {
    const shell = await signedIn(ADA);
    const extended = { ...message, importance: 'high' };
    shell.route('GET', '/api/dedi/message/41', { body: extended });
    expect(await api.getMessage(41)).toEqual(extended);
  });
});

describe('changing mail', () => {
  it.each([
    ['moving', () => api.moveMessages('INBOX', [41], 'Archive'), ['Sent'], ['INBOX', 'Archive']],
    ['deleting', () => api.deleteMessages('INBOX', [41]), ['Sent', 'Archive'], ['INBOX']],
    ['marking spam', () => api.markSpam('INBOX', [41]), ['Sent', 'Archive'], ['INBOX']],
  ])('%s invalidates the lists it made stale and drops the bodies', async (_what, call, kept, _dropped) => {
    const shell = await signedIn(ADA);
    for (const folder of ['INBOX', 'Sent', 'Archive']) saveList(folder, 'all', listPage);
    saveList('INBOX', 'unread', listPage);
    saveMessageBody('INBOX', 41, message);
    shell.route('POST', '/api/dedi/action/move', { body: { success: true } });
    shell.route('POST', '/api/dedi/action/delete', { body: { success: true } });
    shell.route('POST', '/api/dedi/action/spam', { body: { success: true } });
    await call();
    expect(Object.keys(peekRecord()?.lists ?? {})).toEqual(kept.map((f) => listKey(f, 'all')));
    expect(peekRecord()?.bodies).toEqual({});
  });

  it('starring invalidates the favourites list and sends the flag lists', async () => {
    const shell = await signedIn(ADA);
    saveList('__favorites', 'all', listPage);
    saveList('INBOX', 'all', listPage);
    shell.route('POST', '/api/dedi/action/flag', { body: { success: true } });
    await api.flagMessages('INBOX', [41], ['\\Flagged']);
    expect(JSON.parse(shell.requests[0]?.body?.text ?? '{}')).toEqual({
      folder: 'INBOX',
      uids: [41],
      add_flags: ['\\Flagged'],
      remove_flags: [],
    });
    expect(Object.keys(peekRecord()?.lists ?? {})).toEqual([listKey('INBOX', 'all')]);
  });
});
