// Opening a message: by row (with its cached body at once), by uuid (an address, a notification),
// and closing it. A message, its conversation and its loading state apply only while its open is
// the latest; anything that shows another message or none ends the open on its way.
import type { Message, MessageError, MessageSummary } from '../../../types/dedi';
import { isAbortError } from '../api/request';
import { abortError } from '../shell/bridge';
import { folderAddress, replaceAddress } from './addresses';
import type { MailContext } from './context';
import { adjustFolderUnread, applyListChange, markRowsRead } from './counts';
import { FAVORITES } from '../core/folders';
import type { Turn } from '../core/latest';
import { afterFolderOrFilterChange, loadList, showStoredPage } from './listLoading';
import { hasRow, rowFolder, rowFromMessage } from './listRules';
import { loadFolders } from './mailboxLoading';
import { prefetchAround } from './prefetch';
import { messagePath } from '../core/routes';
import { NOTHING_OPEN } from './store';

export const RETRY_DELAYS_MS = [0, 400, 1000, 2000] as const;

function isMessage(value: Message | MessageError | null): value is Message {
  return (
    value !== null &&
    typeof value === 'object' &&
    !(value as MessageError).error &&
    typeof (value as Message).uid === 'number'
  );
}

function cachedBody(ctx: MailContext, uid: number, folder: string): Message | null {
  const peeked = ctx.api.peekCachedMessage(uid, folder);
  return peeked && !(peeked as unknown as MessageError).error ? peeked : null;
}

// Attempts spaced by the retry delays until one answers with a message; stops (as cancelled) as
// soon as a newer open started.
async function withRetries(
  ctx: MailContext,
  latest: Turn,
  attempt: () => Promise<Message | MessageError | null>,
  delays: readonly number[],
  fallback: string,
): Promise<Message> {
  let failure: unknown = null;
  for (const delay of delays) {
    if (delay > 0) await ctx.deps.sleep(delay);
    if (!latest()) throw abortError();
    try {
      const answer = await attempt();
      if (isMessage(answer)) return answer;
      failure = new Error(answer && (answer as MessageError).error ? String((answer as MessageError).error) : fallback);
    } catch (error) {
      if (isAbortError(error)) throw error;
      failure = error;
    }
  }
  throw failure ?? new Error(fallback);
}

// Shown as read on the service too, or the next poll counts it again; the folder counts follow.
function markReadOnService(ctx: MailContext, folder: string, uid: number): void {
  const sameAccount = ctx.turns.account.now();
  ctx.api
    .markRead(folder, [uid], true)
    .then(() => (sameAccount() ? loadFolders(ctx) : undefined))
    .catch(() => undefined);
}

function markRowRead(ctx: MailContext, message: Message, folder: string): void {
  const state = ctx.store.state;
  if (state.searchText === '' && state.currentFolder !== folder && state.currentFolder !== FAVORITES) return;
  const listFolder = state.currentFolder;
  if (hasRow(state.messages, message.uid, folder, listFolder)) {
    applyListChange(ctx, (rows) =>
      rows.map((row) =>
        row.uid === message.uid && rowFolder(row, listFolder) === folder
          ? { ...row, isRead: true, uuid: message.uuid }
          : row,
      ),
    );
  } else if (state.currentFolder === folder) {
    applyListChange(ctx, (rows) => [rowFromMessage(message, folder), ...rows]);
  }
}

async function loadThread(ctx: MailContext, uid: number, folder: string, latest: Turn): Promise<void> {
  let thread: MessageSummary[] | null = null;
  try {
    const answer = await ctx.api.getThread(uid, folder);
    thread = Array.isArray(answer) && answer.length > 1 ? answer : null;
  } catch {
    thread = null;
  }
  if (latest()) ctx.store.set({ threadMessages: thread });
}

export async function openMessage(ctx: MailContext, uid: number, givenFolder: string, retry = false): Promise<void> {
  const { store } = ctx;
  const latest = ctx.turns.message.next();
  const state = store.state;
  // A row without a folder of its own is in the list's folder.
  const folder = !givenFolder || givenFolder === FAVORITES ? state.currentFolder : givenFolder;
  const row = state.messages.find((r) => r.uid === uid && rowFolder(r, state.currentFolder) === folder);
  const wasUnread = row !== undefined && !row.isRead;
  // A cached body shows within this tick: no loading state, which would take the reading pane's
  // frame down, so the frame is reused for the next body instead of made anew. It goes in with the
  // selection, so the pane never shows the new row beside the old body. The previous message's
  // conversation goes at once; this one's follows its own answer.
  const body = cachedBody(ctx, uid, folder);
  store.set({
    selectedUid: uid,
    selectedFolder: folder,
    compose: null,
    messageLoading: body === null,
    threadMessages: null,
    ...(body ? { openMessage: { ...body, isRead: true } } : {}),
  });
  if (wasUnread) {
    // Opened under the Unread filter, the row stays where it is (read) until the next reload, so
    // next and previous walk the list.
    markRowsRead(ctx, folder, [uid], true, false);
    adjustFolderUnread(ctx, folder, -1);
  }
  await ctx.deps.sleep(0);
  if (!latest()) return;
  let shownFromCache = false;
  const cached = cachedBody(ctx, uid, folder);
  if (cached) {
    store.set({ openMessage: { ...cached, isRead: true }, messageLoading: false });
    shownFromCache = true;
  }
  try {
    const message = await withRetries(
      ctx,
      latest,
      () => ctx.api.getMessage(uid, folder),
      retry ? RETRY_DELAYS_MS : [0],
      'Failed to load message',
    );
    if (!latest()) return;
    store.set({ openMessage: { ...message, isRead: true } });
    prefetchAround(ctx.api, store.state.messages, uid, folder, store.state.currentFolder, ctx.deps.log);
    const answerUnread = message.isRead === false;
    if (!wasUnread && answerUnread) {
      applyListChange(ctx, (rows) => rows, 0, -1);
      adjustFolderUnread(ctx, folder, -1);
    }
    markRowRead(ctx, message, folder);
    if (wasUnread || answerUnread) markReadOnService(ctx, folder, uid);
    if (message.uuid) replaceAddress(ctx, messagePath(message.uuid));
    if (retry) {
      ctx.pages.forgetFolder(folder);
      void loadList(ctx, { silent: true, folder });
    }
    void loadThread(ctx, uid, folder, latest);
  } catch (error) {
    if (!isAbortError(error)) ctx.deps.log('Failed to load message', error);
    if (!latest()) return;
    if (!shownFromCache) store.set({ openMessage: { error: true } });
    if (wasUnread || retry) {
      ctx.pages.forgetFolder(store.state.currentFolder);
      ctx.pages.forgetFolder(folder);
      void loadList(ctx, { silent: true, folder });
      void loadFolders(ctx);
    }
  } finally {
    if (latest()) store.set({ messageLoading: false });
  }
}

export async function openByUuid(ctx: MailContext, uuid: string): Promise<void> {
  const { store } = ctx;
  const latest = ctx.turns.message.next();
  const folder = ctx.pendingFolder ?? store.state.currentFolder;
  ctx.pendingFolder = null;
  store.set({ messageLoading: true, threadMessages: null });
  try {
    const message = await withRetries(
      ctx,
      latest,
      () => ctx.api.getMessageByUuid(uuid, folder),
      RETRY_DELAYS_MS,
      'Failed to load message URL',
    );
    if (!latest()) return;
    const found = message.folder || folder;
    const folderChanged = found !== store.state.currentFolder;
    // The message names its real folder: that is the folder now, by name.
    ctx.folderFromAddress = false;
    store.set({
      pendingUuid: null,
      currentFolder: found,
      ...(folderChanged ? { page: 1 } : {}),
      selectedUid: message.uid,
      selectedFolder: found,
      compose: null,
      openMessage: { ...message, isRead: true },
    });
    if (folderChanged) {
      showStoredPage(ctx);
      store.set({ selectedUids: new Set() });
    }
    if (message.isRead === false) {
      applyListChange(ctx, (rows) => rows, 0, -1);
      adjustFolderUnread(ctx, found, -1);
      markReadOnService(ctx, found, message.uid);
    }
    markRowRead(ctx, message, found);
    replaceAddress(ctx, messagePath(message.uuid || uuid));
    ctx.pages.forgetFolder(found);
    void loadList(ctx, { silent: true, folder: found });
    void loadFolders(ctx);
    void loadThread(ctx, message.uid, found, latest);
  } catch (error) {
    if (isAbortError(error) || !latest()) return;
    ctx.deps.log('Failed to load message URL', error);
    store.set({ openMessage: { error: true }, pendingUuid: null });
  } finally {
    if (latest()) store.set({ messageLoading: false });
  }
}

// Nothing open any more, the open on its way (if any) dropped with it; the address is the folder's.
// An action that took the open message away leaves an address's message waiting, if any.
export function closeMessage(ctx: MailContext, options: { keepPending?: boolean } = {}): void {
  ctx.turns.message.supersede();
  ctx.store.set(options.keepPending ? NOTHING_OPEN : { pendingUuid: null, ...NOTHING_OPEN });
  replaceAddress(ctx, folderAddress(ctx));
}

// A message announced elsewhere (a notification): its folder, then the message itself.
export function openFromEvent(ctx: MailContext, detail: { folder?: unknown; uid?: unknown; uuid?: unknown }): void {
  const folder = typeof detail.folder === 'string' && detail.folder !== '' ? detail.folder : 'INBOX';
  ctx.store.set({ view: 'dedi', compose: null, currentFolder: folder, page: 1, searchText: '' });
  ctx.folderFromAddress = false;
  ctx.pendingFolder = folder;
  ctx.pages.forgetFolder(folder);
  afterFolderOrFilterChange(ctx);
  const uid = typeof detail.uid === 'number' ? detail.uid : Number.NaN;
  if (Number.isFinite(uid)) {
    void openMessage(ctx, uid, folder, true);
  } else if (typeof detail.uuid === 'string' && detail.uuid !== '') {
    ctx.store.set({ pendingUuid: detail.uuid });
    void openByUuid(ctx, detail.uuid);
  }
}
