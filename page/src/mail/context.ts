// What every part of the mail view's rules shares: the service and the cache, the store, the stored
// pages, and the turns that keep answers in order. Order is kept by turns, never by locks: a list
// answer applies only while its request is the latest, a message only while its open is the latest,
// a count only when no local change happened while it was on its way, and anything for an account
// only while that account is still the one shown.
import type { Folder, Label, ListPage, Message, MessageError, MessageSummary, Quota, User } from '../../../types/dedi';
import type { AccountSummary } from '../api/api';
import type { CachedListPage, HydratedCache } from '../api/cache';
import type { RemovalResult } from '../session/accounts';
import { Latest } from '../core/latest';
import { StoredPages } from './storedPages';
import type { MailState, Store } from './store';
import { UnreadHolds } from './unreadHolds';

// What the rules need of the service and the cache (the page's `api` in the app).
export interface MailApi {
  hydratePersistentCache(): HydratedCache | null;
  peekWebmailAccounts(): AccountSummary[];
  getWebmailAccounts(): Promise<{ accounts: AccountSummary[] }>;
  getUser(): Promise<User | null>;
  getFolders(): Promise<Folder[] | null>;
  getLabels(): Promise<Label[] | null>;
  getQuota(): Promise<{ quota: Quota | null } | null>;
  refreshSignatures(): Promise<unknown>;
  getMessages(folder: string, page: number, filter: string): Promise<ListPage | null>;
  getMessage(uid: number, folder: string): Promise<Message | MessageError | null>;
  getMessageByUuid(uuid: string, folder: string): Promise<Message | MessageError | null>;
  getThread(uid: number, folder: string): Promise<MessageSummary[] | null>;
  search(text: string, folder: string): Promise<{ messages: MessageSummary[]; total: number } | null>;
  markRead(folder: string, uids: number[], read: boolean): Promise<unknown>;
  syncMessages(folder: string): Promise<unknown>;
  peekCachedMessage(uid: number, folder: string): Message | null;
  persistListCache(folder: string, filter: string, page: CachedListPage): void;
  invalidateCachedLists(folder: string): void;
  invalidateCachedList(folder: string, filter: string): void;
  clearCachedLists(): void;
  switchWebmailAccountLocal(email: string): boolean;
  removeWebmailAccount(email: string): Promise<RemovalResult>;
  persistUser(user: unknown): void;
  syncDesktopBadge(folders: Folder[]): void;
  requestDesktopPoll(): void;
}

export interface MailDeps {
  api: MailApi;
  location: { path(): string; replace(path: string): void; push(path: string): void; load(path: string): void };
  now(): number;
  sleep(ms: number): Promise<void>;
  log(text: string, error?: unknown): void;
}

export interface Turns {
  list: Latest;
  message: Latest;
  search: Latest;
  // Local changes of the counts: a count on its way from before one is stale.
  counts: Latest;
  // The account shown: everything on its way for an account left behind is dropped.
  account: Latest;
}

export interface MailContext {
  readonly deps: MailDeps;
  readonly api: MailApi;
  readonly store: Store<MailState>;
  readonly pages: StoredPages;
  readonly holds: UnreadHolds;
  readonly turns: Turns;
  started: boolean;
  // The folder a message announced elsewhere is in, for the open by uuid that follows.
  pendingFolder: string | null;
  // The next page on its way, so a second ask for it while it loads is not a second request.
  pageLoading: number | null;
  // The current folder came from the address (start-up, a history move, the inbox after an account
  // switch), so a fixed address such as /trash still names the service's folder of that role. Once
  // the user picks a folder it is that folder, whatever its name.
  folderFromAddress: boolean;
  lastTick: number;
}

// The context before its state is built: the state needs the stored pages filled first.
export function createContext(deps: MailDeps, store: (pages: StoredPages) => Store<MailState>): MailContext {
  const pages = new StoredPages(deps.api);
  return {
    deps,
    api: deps.api,
    store: store(pages),
    pages,
    holds: new UnreadHolds(deps.now),
    turns: {
      list: new Latest(),
      message: new Latest(),
      search: new Latest(),
      counts: new Latest(),
      account: new Latest(),
    },
    started: false,
    pendingFolder: null,
    pageLoading: null,
    folderFromAddress: true,
    lastTick: Number.NEGATIVE_INFINITY,
  };
}
