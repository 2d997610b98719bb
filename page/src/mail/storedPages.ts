// The list pages the view keeps, keyed as the persistent cache keys them, so a folder shown before
// paints at once. A page stored here is written through to the cache; a page that came straight
// from the service is only remembered, since the service call stored it already.
import type { ListPage } from '../../../types/dedi';
import { listKey, type CachedListPage, type ListFilter } from '../api/cache';
import { mergeRows, type Row } from './listRules';
import type { MailState } from './store';

export interface PageCache {
  persistListCache(folder: string, filter: string, page: CachedListPage): void;
  invalidateCachedLists(folder: string): void;
  invalidateCachedList(folder: string, filter: string): void;
  clearCachedLists(): void;
}

const FILTERS: readonly ListFilter[] = ['all', 'unread'];

// A service answer as a stored page, whatever it left out.
export function pageOf(answer: ListPage | CachedListPage): CachedListPage {
  return {
    messages: Array.isArray(answer.messages) ? answer.messages : [],
    totalPages: typeof answer.totalPages === 'number' ? answer.totalPages : 1,
    total: typeof answer.total === 'number' ? answer.total : 0,
    unreadCount: typeof answer.unreadCount === 'number' ? answer.unreadCount : 0,
  };
}

export type ShownPage = Pick<
  MailState,
  'messages' | 'totalPages' | 'total' | 'unreadCount' | 'listLoading' | 'loadFailed'
>;

// The list as shown from a stored page; without one, an empty list waiting for its answer.
export function shownPage(stored: CachedListPage | undefined): ShownPage {
  if (!stored) return { messages: [], totalPages: 1, total: 0, unreadCount: 0, listLoading: true, loadFailed: false };
  return {
    messages: stored.messages as Row[],
    totalPages: stored.totalPages,
    total: stored.total,
    unreadCount: stored.unreadCount,
    listLoading: false,
    loadFailed: false,
  };
}

export class StoredPages {
  private pages = new Map<string, CachedListPage>();

  constructor(private readonly cache: PageCache) {}

  // The pages of the cache just read (start, another account); nothing is written back.
  reset(pages: Readonly<Record<string, CachedListPage>> | undefined): void {
    this.pages = new Map(Object.entries(pages ?? {}));
  }

  get(folder: string, filter: ListFilter): CachedListPage | undefined {
    return this.pages.get(listKey(folder, filter));
  }

  has(folder: string, filter: ListFilter): boolean {
    return this.pages.has(listKey(folder, filter));
  }

  remember(folder: string, filter: ListFilter, page: CachedListPage): void {
    this.pages.set(listKey(folder, filter), page);
  }

  store(folder: string, filter: ListFilter, page: CachedListPage): void {
    this.remember(folder, filter, page);
    this.cache.persistListCache(folder, filter, page);
  }

  // A later page's rows join the stored first pages of their folder, if there is one.
  merge(folder: string, filter: ListFilter, rows: readonly Row[]): void {
    const stored = this.get(folder, filter);
    if (!stored) return;
    this.store(folder, filter, { ...stored, messages: mergeRows(stored.messages as Row[], rows, folder) });
  }

  forget(folder: string, filter: ListFilter): void {
    this.pages.delete(listKey(folder, filter));
    this.cache.invalidateCachedList(folder, filter);
  }

  forgetFolder(folder: string): void {
    for (const filter of FILTERS) this.pages.delete(listKey(folder, filter));
    this.cache.invalidateCachedLists(folder);
  }

  clear(): void {
    this.pages.clear();
    this.cache.clearCachedLists();
  }

  // The folder is known by another name now: its pages go with it, unless that name has its own.
  rename(from: string, to: string): void {
    for (const filter of FILTERS) {
      const page = this.get(from, filter);
      if (page && !this.has(to, filter)) this.store(to, filter, page);
      this.forget(from, filter);
    }
  }
}
