// Loading the list: a folder's pages, the next page, new mail at the top, and search. A list answer
// applies only while its request is the latest and its folder and filter are still the ones shown;
// otherwise it only reaches the stored pages. A search is a list request of its own.
import type { Message } from '../../../types/dedi';
import type { ListFilter } from '../api/cache';
import { isAbortError } from '../api/request';
import type { MailContext } from './context';
import { firstPageKeepingSelected, mergeRows, prependMissing } from './listRules';
import { pageOf, shownPage } from './storedPages';
import type { MailState } from './store';

function filterParam(filter: ListFilter): string {
  return filter === 'unread' ? 'unread' : '';
}

// The signatures follow the mailbox; compose reads them when it opens.
export function refreshSignatures(ctx: MailContext): void {
  ctx.api.refreshSignatures().catch(() => undefined);
}

// The folder or filter changed: the stored page of the new list at once (or an empty one waiting),
// and every list request on its way is stale.
export function showStoredPage(ctx: MailContext): void {
  ctx.turns.list.supersede();
  ctx.pageLoading = null;
  ctx.store.set({ pageFailed: false });
  const state = ctx.store.state;
  if (state.searchText !== '') return;
  const stored = ctx.pages.get(state.currentFolder, state.filter);
  ctx.store.set(shownPage(stored));
}

export function afterFolderOrFilterChange(ctx: MailContext): void {
  showStoredPage(ctx);
  refreshSignatures(ctx);
  ctx.store.set({ selectedUids: new Set() });
  void loadList(ctx);
}

// Loads one page of a list: by default the page in force of the current folder (page 1 of any
// other folder); `page` asks for the next one, which becomes the page in force only once it came.
export async function loadList(
  ctx: MailContext,
  options: { silent?: boolean; folder?: string; page?: number } = {},
): Promise<void> {
  const { store, pages, turns } = ctx;
  if (store.state.searchText !== '') return;
  const folder = options.folder ?? store.state.currentFolder;
  const filter = store.state.filter;
  const page = options.page ?? (folder === store.state.currentFolder ? store.state.page : 1);
  const silent = options.silent === true || pages.has(folder, filter);
  const latest = turns.list.next();
  const countsHeld = turns.counts.now();
  const sameAccount = turns.account.now();
  const isKey = () => store.state.currentFolder === folder && store.state.filter === filter;
  if (!silent && page === 1) store.set({ listLoading: true, loadFailed: false });
  try {
    const answer = await ctx.api.getMessages(folder, page, filterParam(filter));
    if (!sameAccount()) return;
    if (ctx.pageLoading === page && isKey()) ctx.pageLoading = null;
    if (!answer || !Array.isArray(answer.messages)) return;
    const rows = answer.messages;
    if (page === 1) pages.remember(folder, filter, pageOf(answer));
    if (!latest() || store.state.searchText !== '' || !isKey()) {
      if (page > 1) pages.merge(folder, filter, rows);
      return;
    }
    const state = store.state;
    const patch: Partial<MailState> = { totalPages: answer.totalPages, loadFailed: false };
    if (page === 1) {
      const open = state.openMessage && !('error' in state.openMessage) ? (state.openMessage as Message) : null;
      patch.messages = firstPageKeepingSelected(rows, state.messages, state.selectedUid, open, folder);
    } else if (page === state.page || page === state.page + 1) {
      patch.messages = mergeRows(state.messages, rows, folder);
      patch.page = Math.max(page, state.page);
      patch.pageFailed = false;
      const stored = pages.get(folder, filter) ?? pageOf(answer);
      pages.store(folder, filter, { ...stored, messages: patch.messages, totalPages: answer.totalPages });
    } else {
      pages.merge(folder, filter, rows);
    }
    if (countsHeld()) {
      patch.total = answer.total;
      patch.unreadCount = ctx.holds.listCount(folder, answer.unreadCount);
    }
    store.set(patch);
  } catch (error) {
    const cancelled = isAbortError(error);
    if (!cancelled) ctx.deps.log('Failed to load messages', error);
    if (!sameAccount() || !isKey()) return;
    if (cancelled) {
      // Not a failure to show; the same page may simply be asked for again.
      if (ctx.pageLoading === page) ctx.pageLoading = null;
    } else if (page > 1 && ctx.pageLoading === page) {
      // The page number stays where it was, so the same page is asked for again.
      ctx.pageLoading = null;
      store.set({ pageFailed: true });
    } else if (page === 1 && latest() && store.state.searchText === '') {
      if (store.state.messages.length === 0 && !pages.has(folder, filter)) store.set({ loadFailed: true });
    }
  } finally {
    if (latest() && sameAccount() && store.state.listLoading) store.set({ listLoading: false });
  }
}

// After a failed load with nothing shown: the same list again, with its spinner.
export function retryList(ctx: MailContext): void {
  ctx.store.set({ loadFailed: false });
  void loadList(ctx);
}

// The list asks for the next page; pages are never skipped, and the bulk selection stays (the rows
// it names are all still there).
export function setPage(ctx: MailContext, page: number): void {
  const next = ctx.store.state.page + 1;
  if (page < next || ctx.pageLoading === next || ctx.store.state.searchText !== '') return;
  ctx.pageLoading = next;
  ctx.store.set({ pageFailed: false });
  void loadList(ctx, { page: next });
}

// New mail on page 1: on the first page a reload; beyond it, the first page's new rows go in front
// of the pages shown, which a reload of page 1 would throw away.
export async function newMailCheck(ctx: MailContext): Promise<void> {
  const { store, turns } = ctx;
  const state = store.state;
  if (state.searchText !== '') return;
  if (state.page === 1) return loadList(ctx, { silent: true });
  const { currentFolder: folder, filter } = state;
  // Another list load or a search that starts meanwhile makes this answer stale: its rows would
  // not be this folder page's.
  const latest = turns.list.now();
  const countsHeld = turns.counts.now();
  const sameAccount = turns.account.now();
  try {
    const answer = await ctx.api.getMessages(folder, 1, filterParam(filter));
    if (!answer || !Array.isArray(answer.messages) || !sameAccount()) return;
    if (!latest() || store.state.searchText !== '') return;
    if (store.state.currentFolder !== folder || store.state.filter !== filter) return;
    const messages = prependMissing(store.state.messages, answer.messages, folder);
    const stored = ctx.pages.get(folder, filter) ?? pageOf(answer);
    ctx.pages.store(folder, filter, { ...stored, messages, totalPages: answer.totalPages });
    const patch: Partial<MailState> = { messages, totalPages: answer.totalPages };
    if (countsHeld()) {
      patch.total = answer.total;
      patch.unreadCount = ctx.holds.listCount(folder, answer.unreadCount);
    }
    store.set(patch);
  } catch (error) {
    if (!isAbortError(error)) ctx.deps.log('New-mail check failed', error);
  }
}

export async function search(ctx: MailContext, text: string): Promise<void> {
  const { store, turns } = ctx;
  // The search box reports its empty text after it is first shown too: with no search in force
  // that changes nothing (a reload here would throw away the list answer on its way).
  if (text.trim() === '' && store.state.searchText === '') return;
  const latest = turns.search.next();
  store.set({ searchText: text });
  if (text.trim() === '') {
    store.set({ searchText: '', page: 1 });
    const stored = ctx.pages.get(store.state.currentFolder, store.state.filter);
    if (stored) store.set(shownPage(stored));
    void loadList(ctx, { silent: stored !== undefined });
    return;
  }
  const sameAccount = turns.account.now();
  // A search is a list request of its own: list loads already on their way only reach the stored pages.
  turns.list.supersede();
  ctx.pageLoading = null;
  store.set({ listLoading: true, loadFailed: false, pageFailed: false });
  try {
    const answer = await ctx.api.search(text, store.state.currentFolder);
    // Overlapping searches: only the latest one's answer is shown.
    if (!latest() || !sameAccount() || store.state.searchText === '') return;
    const messages = Array.isArray(answer?.messages) ? answer.messages : [];
    store.set({ messages, total: answer?.total ?? messages.length, totalPages: 1, page: 1 });
  } catch (error) {
    if (!isAbortError(error)) ctx.deps.log('Search failed', error);
  } finally {
    if (latest() && sameAccount()) store.set({ listLoading: false });
  }
}
