// The start: the view painted from the cache at once, then the service.
import { beforeEach, describe, expect, it } from 'vitest';
import type { AccountSummary } from '../api/api';
import { listKey, type HydratedCache } from '../api/cache';
import { stateFromCache, type Entry } from './fromCache';
import type { MailController } from './mailController';
import { StoredPages } from './storedPages';
import { Harness, startMail, summary, listPage, folder } from './testHarness';

let h: Harness;
let mail: MailController;

function startWith(cached: Parameters<typeof startMail>[1], path?: string): void {
  mail = startMail(h, cached, path);
}

beforeEach(() => {
  h = new Harness();
});

describe('start from the cache', () => {
  it('paints the stored page at once, then replaces it silently with the answer', async () => {
    startWith({
      lists: { [listKey('INBOX', 'all')]: { messages: [summary(1)], totalPages: 1, total: 1, unreadCount: 0 } },
    });
    expect(mail.state.messages.map((m) => m.uid)).toEqual([1]);
    expect(mail.state.listLoading).toBe(false);
    await h.answer('getMessages', listPage([summary(2), summary(1)], { total: 2 }));
    expect(mail.state.messages.map((m) => m.uid)).toEqual([2, 1]);
    expect(mail.state.listLoading).toBe(false);
    expect(mail.state.total).toBe(2);
  });

  it('without a stored page shows the spinner until the answer', async () => {
    startWith(null);
    expect(mail.state.listLoading).toBe(true);
    expect(mail.state.folders.map((f) => f.name)).toEqual(['INBOX', '__favorites', 'Junk', 'Sent', 'Drafts', 'Trash']);
    await h.answer('getMessages', listPage([summary(1)]));
    expect(mail.state.listLoading).toBe(false);
  });
});

describe('the state read from the cache', () => {
  const noWrites = {
    persistListCache: () => {
      throw new Error('reading the cache must not write it');
    },
    invalidateCachedList: () => undefined,
    invalidateCachedLists: () => undefined,
    clearCachedLists: () => undefined,
  };
  const start: Entry = {
    folder: 'Sent',
    view: 'settings',
    settingsTab: 'security',
    compose: null,
    pendingUuid: 'u-1',
    email: null,
  };
  const bob: AccountSummary = {
    email: 'Bob@x.test',
    accountId: 'b',
    active: true,
    photo: 'p.png',
    name: 'Bob',
    unreadCount: 0,
  };

  function read(cached: Partial<HydratedCache> | null, entry: Entry, accounts: AccountSummary[] = []) {
    const pages = new StoredPages(noWrites);
    const full: HydratedCache | null = cached
      ? { user: null, folders: [], labels: [], signatures: [], preferences: null, quota: null, lists: {}, ...cached }
      : null;
    const state = stateFromCache(
      { hydratePersistentCache: () => full, peekWebmailAccounts: () => accounts },
      pages,
      entry,
    );
    return { state, pages };
  }

  it("shows the entry's folder from its stored page, and keeps every stored page for later", () => {
    const sent = { messages: [summary(3, { folder: 'Sent' })], totalPages: 2, total: 9, unreadCount: 1 };
    const inbox = { messages: [summary(1)], totalPages: 1, total: 1, unreadCount: 0 };
    const { state, pages } = read(
      {
        folders: [folder('INBOX', 4, 'inbox')],
        quota: { usedPercent: 12 } as never,
        lists: { [listKey('Sent', 'all')]: sent, [listKey('INBOX', 'all')]: inbox },
      },
      start,
    );
    expect(state).toMatchObject({
      currentFolder: 'Sent',
      view: 'settings',
      settingsTab: 'security',
      pendingUuid: 'u-1',
      total: 9,
      totalPages: 2,
      unreadCount: 1,
      listLoading: false,
      quota: { usedPercent: 12 },
    });
    expect(state.messages.map((m) => m.uid)).toEqual([3]);
    // The cached tree gets the standard folders it lacks.
    expect(state.folders.map((f) => f.name)).toContain('Trash');
    expect(pages.get('INBOX', 'all')).toEqual(inbox);
  });

  it.each([
    [
      'at start the cache names the user',
      null,
      { email: 'ada@x.test', name: 'Ada' },
      { email: 'ada@x.test', name: 'Ada' },
    ],
    ['at start with nothing cached there is no user yet', null, null, null],
    [
      "another account: its summary, with the cache's fields over it",
      'bob@x.test',
      { email: 'Bob@x.test', name: 'Robert' },
      { email: 'Bob@x.test', name: 'Robert', photo: 'p.png' },
    ],
    [
      'another account with nothing cached: its summary',
      'BOB@x.test',
      null,
      { email: 'Bob@x.test', name: 'Bob', photo: 'p.png' },
    ],
    ['an account without a summary: its address', 'eve@x.test', null, { email: 'eve@x.test' }],
  ])('the user: %s', (_name, email, cachedUser, user) => {
    const { state } = read(cachedUser ? { user: cachedUser as never } : null, { ...start, email }, [bob]);
    expect(state.user).toEqual(user);
  });
});
