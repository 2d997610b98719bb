import { describe, expect, it } from 'vitest';
import type { ListPage, MessageSummary } from '../../../types/dedi';
import { listKey, type CachedListPage } from '../api/cache';
import { pageOf, shownPage, StoredPages, type PageCache } from './storedPages';

function row(uid: number, folder = 'INBOX'): MessageSummary {
  return { uid, folder, uuid: `u${uid}`, isRead: true } as MessageSummary;
}

function page(uids: number[], folder = 'INBOX'): CachedListPage {
  return { messages: uids.map((uid) => row(uid, folder)), totalPages: 1, total: uids.length, unreadCount: 0 };
}

// The persistent cache as a plain record, keyed "folder|filter".
function fakeCache(): PageCache & { written: Record<string, CachedListPage> } {
  const written: Record<string, CachedListPage> = {};
  return {
    written,
    persistListCache: (folder, filter, p) => {
      written[`${folder}|${filter}`] = p;
    },
    invalidateCachedList: (folder, filter) => {
      delete written[`${folder}|${filter}`];
    },
    invalidateCachedLists: (folder) => {
      delete written[`${folder}|all`];
      delete written[`${folder}|unread`];
    },
    clearCachedLists: () => {
      for (const key of Object.keys(written)) delete written[key];
    },
  };
}

const uids = (p: CachedListPage | undefined) => (p?.messages as MessageSummary[] | undefined)?.map((m) => m.uid);

describe('stored pages', () => {
  it('an answer without counts or rows still makes a page to show', () => {
    expect(pageOf({ messages: undefined } as unknown as ListPage)).toEqual({
      messages: [],
      totalPages: 1,
      total: 0,
      unreadCount: 0,
    });
    expect(shownPage(undefined)).toMatchObject({ messages: [], listLoading: true, loadFailed: false });
    expect(shownPage(page([3, 2]))).toMatchObject({ total: 2, listLoading: false });
  });

  it('a page from the cache or straight from the service is not written back; a stored one is', () => {
    const cache = fakeCache();
    const pages = new StoredPages(cache);
    pages.reset({ [listKey('INBOX', 'all')]: page([1]) });
    pages.remember('Sent', 'all', page([5], 'Sent'));
    expect(cache.written).toEqual({});
    pages.store('Sent', 'unread', page([6], 'Sent'));
    expect(Object.keys(cache.written)).toEqual(['Sent|unread']);
    expect(uids(pages.get('Sent', 'all'))).toEqual([5]);
  });

  it("a later page's rows join their folder's stored page, and only if there is one", () => {
    const cache = fakeCache();
    const pages = new StoredPages(cache);
    pages.store('INBOX', 'all', page([9, 8]));
    pages.merge('INBOX', 'all', [row(7), row(8)]);
    pages.merge('Sent', 'all', [row(1, 'Sent')]);
    expect(uids(pages.get('INBOX', 'all'))).toEqual([9, 8, 7]);
    expect(uids(cache.written['INBOX|all'])).toEqual([9, 8, 7]);
    expect(pages.has('Sent', 'all')).toBe(false);
  });

  it('a renamed folder takes its pages along, unless the new name has its own', () => {
    const cache = fakeCache();
    const pages = new StoredPages(cache);
    pages.store('Junk', 'all', page([4], 'Junk'));
    pages.store('Junk', 'unread', page([3], 'Junk'));
    pages.store('Bulk', 'unread', page([2], 'Bulk'));
    pages.rename('Junk', 'Bulk');
    expect(uids(pages.get('Bulk', 'all'))).toEqual([4]);
    expect(uids(pages.get('Bulk', 'unread'))).toEqual([2]);
    expect([pages.has('Junk', 'all'), pages.has('Junk', 'unread')]).toEqual([false, false]);
    expect(Object.keys(cache.written).sort()).toEqual(['Bulk|all', 'Bulk|unread']);
  });

  it("forgetting a folder drops both filters' pages, here and in the cache; clearing drops all", () => {
    const cache = fakeCache();
    const pages = new StoredPages(cache);
    for (const folder of ['INBOX', 'Sent']) {
      pages.store(folder, 'all', page([1], folder));
      pages.store(folder, 'unread', page([1], folder));
    }
    pages.forgetFolder('INBOX');
    expect([pages.has('INBOX', 'all'), pages.has('INBOX', 'unread'), pages.has('Sent', 'all')]).toEqual([
      false,
      false,
      true,
    ]);
    expect(Object.keys(cache.written).sort()).toEqual(['Sent|all', 'Sent|unread']);
    pages.clear();
    expect([pages.has('Sent', 'all'), Object.keys(cache.written)]).toEqual([false, []]);
  });
});
