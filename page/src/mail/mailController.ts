// The mail view's state and its rules: start from the cache, load from the service, keep the list,
// the open message and the counts in line, and drop answers that arrive too late. The component
// (DediController.tsx) renders this state and forwards events; nothing here renders.
//
// Order is kept by counters, never by locks: a list answer applies only while its request is the
// latest, a message only while its open is the latest, a count only when no local change happened
// while it was on its way, and anything for another account only within the same generation.
import type { Folder, Label, ListPage, Message, MessageError, MessageSummary, Quota, User } from '../../../types/dedi';
import { translate } from '../core/locale';
import type { AccountSummary } from '../api/api';
import { NOT_SIGNED_IN_HERE } from '../api/api';
import type { CachedListPage, HydratedCache, ListFilter } from '../api/cache';
import { listKey } from '../api/cache';
import type { RemovalResult } from '../session/accounts';
import {
  FAVORITES,
  findByRole,
  findFolder,
  flattenFolders,
  folderNameByRole,
  isDraftsFolder,
  isSentFolder,
  mergeStandardFolders,
  standardFolders,
} from '../core/folders';
import {
  clampCount,
  firstPageKeepingSelected,
  hasRow,
  mergeRows,
  prependMissing,
  rowFolder,
  rowFromMessage,
  type Row,
} from './listRules';
import {
  SEGMENT_ROLES,
  firstSegment,
  folderPath,
  messagePath,
  parseRoute,
  settingsPath,
  type MailView,
  type SettingsTab,
} from '../core/routes';
import type { ComposeMode } from '../core/titles';
import { prefetchAround } from './prefetch';
import { UnreadHolds } from './unreadHolds';

export const REFRESH_THROTTLE_MS = 5000;
export const RETRY_DELAYS_MS = [0, 400, 1000, 2000] as const;

export interface ComposeState {
  mode: ComposeMode;
  prefill: unknown;
}

export type OpenMessage = Message | { error: true };

export interface ConfirmationRequest {
  kind: 'delete' | 'spam' | 'unjunk' | 'bulk-spam' | 'bulk-trash' | 'bulk-delete';
  uid?: number;
  // The folder of the one message asked about (two folders can share a uid in mixed views).
  folder?: string;
  // How many selected messages a bulk question was about; the selection empties while it runs.
  count?: number;
}

export type MailUser = Partial<User> & { email: string };

export interface MailState {
  folders: Folder[];
  labels: Label[];
  currentFolder: string;
  filter: ListFilter;
  page: number;
  messages: Row[];
  totalPages: number;
  total: number;
  unreadCount: number;
  listLoading: boolean;
  // The latest load of the first page failed and there is nothing to show.
  loadFailed: boolean;
  // The next page could not be loaded; the page number stays until it is.
  pageFailed: boolean;
  selectedUid: number | null;
  // The folder of the open (or opening) message.
  selectedFolder: string | null;
  openMessage: OpenMessage | null;
  messageLoading: boolean;
  threadMessages: MessageSummary[] | null;
  pendingUuid: string | null;
  compose: ComposeState | null;
  view: MailView;
  settingsTab: SettingsTab;
  searchText: string;
  selectedUids: ReadonlySet<number>;
  refreshing: boolean;
  user: MailUser | null;
  accounts: AccountSummary[];
  quota: Quota | null;
  cleanupOpen: boolean;
  confirmation: ConfirmationRequest | null;
  confirmationBusy: boolean;
}

// What the controller needs of the service and the cache (the page's `api` in the app).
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

export function isAbort(error: unknown): boolean {
  return typeof error === 'object' && error !== null && (error as { name?: unknown }).name === 'AbortError';
}

function isMessage(value: Message | MessageError | null): value is Message {
  return (
    value !== null &&
    typeof value === 'object' &&
    !(value as MessageError).error &&
    typeof (value as Message).uid === 'number'
  );
}

function storedPage(page: ListPage | CachedListPage): CachedListPage {
  return {
    messages: Array.isArray(page.messages) ? page.messages : [],
    totalPages: typeof page.totalPages === 'number' ? page.totalPages : 1,
    total: typeof page.total === 'number' ? page.total : 0,
    unreadCount: typeof page.unreadCount === 'number' ? page.unreadCount : 0,
  };
}

function mapTree(tree: readonly Folder[], change: (folder: Folder) => Folder): Folder[] {
  return tree.map((folder) => {
    const changed = change(folder);
    if (!Array.isArray(changed.children) || changed.children.length === 0) return changed;
    return { ...changed, children: mapTree(changed.children, change) };
  });
}

export class MailController {
  private current: MailState;
  private readonly listeners = new Set<() => void>();
  // The stored list pages, as the cache keeps them (same keys).
  private lists = new Map<string, CachedListPage>();
  private pendingFolder: string | null = null;
  private lastTick = Number.NEGATIVE_INFINITY;
  readonly holds: UnreadHolds;
  private listRequest = 0;
  private messageRequest = 0;
  private searchRequest = 0;
  private countChange = 0;
  private generation = 0;
  private started = false;
  // The next page on its way, so a second ask for it while it loads is not a second request.
  private pageLoading: number | null = null;
  // The current folder came from the address (start-up, a history move, the inbox after an account
  // switch), so a fixed address such as /trash still names the service's folder of that role. Once
  // the user picks a folder it is that folder, whatever its name.
  private folderFromAddress = true;

  constructor(private readonly deps: MailDeps) {
    this.holds = new UnreadHolds(deps.now);
    this.current = this.initialState();
  }

  // --- the store --------------------------------------------------------------------------------

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly getState = (): MailState => this.current;

  get state(): MailState {
    return this.current;
  }

  private set(patch: Partial<MailState>): void {
    this.current = { ...this.current, ...patch };
    for (const listener of this.listeners) listener();
  }

  private get api(): MailApi {
    return this.deps.api;
  }

  // --- start (A) ---------------------------------------------------------------------------------

  private initialState(): MailState {
    const route = parseRoute(this.deps.location.path());
    const cached = this.deps.api.hydratePersistentCache();
    this.lists = new Map(Object.entries(cached?.lists ?? {}));
    const folders = cached && cached.folders.length > 0 ? mergeStandardFolders(cached.folders) : standardFolders();
    const state: MailState = {
      folders,
      labels: cached?.labels ?? [],
      currentFolder: route.folder,
      filter: 'all',
      page: 1,
      messages: [],
      totalPages: 1,
      total: 0,
      unreadCount: 0,
      listLoading: true,
      loadFailed: false,
      pageFailed: false,
      selectedUid: null,
      selectedFolder: null,
      openMessage: null,
      messageLoading: false,
      threadMessages: null,
      pendingUuid: route.uuid,
      compose: route.compose ? { mode: 'new', prefill: null } : null,
      view: route.view,
      settingsTab: route.settingsTab,
      searchText: '',
      selectedUids: new Set(),
      refreshing: false,
      user: (cached?.user as MailUser | null) ?? null,
      accounts: this.deps.api.peekWebmailAccounts(),
      quota: cached?.quota ?? null,
      cleanupOpen: false,
      confirmation: null,
      confirmationBusy: false,
    };
    const stored = this.lists.get(listKey(state.currentFolder, state.filter));
    if (stored) Object.assign(state, this.shownFrom(stored));
    return state;
  }

  private shownFrom(stored: CachedListPage): Partial<MailState> {
    return {
      messages: stored.messages as Row[],
      totalPages: stored.totalPages,
      total: stored.total,
      unreadCount: stored.unreadCount,
      listLoading: false,
      loadFailed: false,
    };
  }

  // The loads that follow the first paint; called once the view is on screen.
  start(): void {
    if (this.started) return;
    this.started = true;
    this.folderByRole();
    void this.loadUserAndAccounts();
    void this.loadQuota();
    void this.loadFolders();
    if (this.current.view === 'dedi') void this.loadLabels();
    this.refreshSignatures();
    void this.loadList();
    if (this.current.pendingUuid) void this.openByUuid(this.current.pendingUuid);
  }

  // --- addresses (B) -----------------------------------------------------------------------------

  private replaceAddress(path: string): void {
    if (this.deps.location.path() !== path) this.deps.location.replace(path);
  }

  private pushAddress(path: string): void {
    if (this.deps.location.path() !== path) this.deps.location.push(path);
  }

  private folderAddress(): string {
    const name = this.current.currentFolder;
    return folderPath(findFolder(this.current.folders, name) ?? name);
  }

  // History back or forward.
  onHistory(path: string): void {
    const route = parseRoute(path);
    this.set({ view: route.view, ...(route.view === 'settings' ? { settingsTab: route.settingsTab } : {}) });
    this.afterViewChange();
    if (route.view !== 'dedi' || !route.uuid) return;
    const folderChanged = route.folder !== this.current.currentFolder;
    this.folderFromAddress = true;
    this.set({ pendingUuid: route.uuid, currentFolder: route.folder, ...(folderChanged ? { page: 1 } : {}) });
    if (folderChanged) this.afterFolderOrFilterChange();
    void this.openByUuid(route.uuid);
  }

  // The address's fixed folder (/spam, /sent…) names the service's folder with that role, whatever
  // its real name; the stored pages follow the rename.
  private folderByRole(): void {
    const tree = this.current.folders;
    if (tree.length === 0 || !this.folderFromAddress) return;
    const role = SEGMENT_ROLES[firstSegment(this.deps.location.path())];
    if (!role) return;
    const target = findByRole(tree, role);
    if (!target || target.name === this.current.currentFolder) return;
    const old = this.current.currentFolder;
    for (const filter of ['all', 'unread'] as const) {
      const from = listKey(old, filter);
      const to = listKey(target.name, filter);
      const page = this.lists.get(from);
      if (page && !this.lists.has(to)) {
        this.lists.set(to, page);
        this.api.persistListCache(target.name, filter, page);
      }
      this.lists.delete(from);
      this.api.invalidateCachedList(old, filter);
    }
    this.set({ currentFolder: target.name });
    if (this.started) this.afterFolderOrFilterChange();
  }

  // --- lists (C) ---------------------------------------------------------------------------------

  private showStoredPage(): void {
    this.listRequest += 1;
    this.pageLoading = null;
    this.set({ pageFailed: false });
    if (this.current.searchText !== '') return;
    const stored = this.lists.get(listKey(this.current.currentFolder, this.current.filter));
    if (stored) this.set(this.shownFrom(stored));
    else this.set({ messages: [], totalPages: 1, total: 0, unreadCount: 0, listLoading: true, loadFailed: false });
  }

  private afterFolderOrFilterChange(): void {
    this.showStoredPage();
    this.refreshSignatures();
    this.set({ selectedUids: new Set() });
    void this.loadList();
  }

  private storePage(folder: string, filter: ListFilter, page: CachedListPage): void {
    this.lists.set(listKey(folder, filter), page);
    this.api.persistListCache(folder, filter, page);
  }

  private mergeIntoStored(folder: string, filter: ListFilter, rows: readonly Row[]): void {
    const stored = this.lists.get(listKey(folder, filter));
    if (!stored) return;
    this.storePage(folder, filter, { ...stored, messages: mergeRows(stored.messages as Row[], rows, folder) });
  }

  // Loads one page of a list: by default the page in force of the current folder (page 1 of any
  // other folder); `page` asks for the next one, which becomes the page in force only once it came.
  async loadList(options: { silent?: boolean; folder?: string; page?: number } = {}): Promise<void> {
    if (this.current.searchText !== '') return;
    const folder = options.folder ?? this.current.currentFolder;
    const filter = this.current.filter;
    const page = options.page ?? (folder === this.current.currentFolder ? this.current.page : 1);
    const key = listKey(folder, filter);
    const silent = options.silent === true || this.lists.has(key);
    this.listRequest += 1;
    const request = this.listRequest;
    const change = this.countChange;
    const generation = this.generation;
    const isKey = () => this.current.currentFolder === folder && this.current.filter === filter;
    if (!silent && page === 1) this.set({ listLoading: true, loadFailed: false });
    try {
      const answer = await this.api.getMessages(folder, page, filter === 'unread' ? 'unread' : '');
      if (generation !== this.generation) return;
      if (this.pageLoading === page && isKey()) this.pageLoading = null;
      if (!answer || !Array.isArray(answer.messages)) return;
      const rows = answer.messages;
      if (page === 1) this.lists.set(key, storedPage(answer));
      if (request !== this.listRequest || this.current.searchText !== '' || !isKey()) {
        if (page > 1) this.mergeIntoStored(folder, filter, rows);
        return;
      }
      const state = this.current;
      const patch: Partial<MailState> = { totalPages: answer.totalPages, loadFailed: false };
      if (page === 1) {
        const open = state.openMessage && !('error' in state.openMessage) ? (state.openMessage as Message) : null;
        patch.messages = firstPageKeepingSelected(rows, state.messages, state.selectedUid, open, folder);
      } else if (page === state.page || page === state.page + 1) {
        patch.messages = mergeRows(state.messages, rows, folder);
        patch.page = Math.max(page, state.page);
        patch.pageFailed = false;
        const stored = this.lists.get(key) ?? storedPage(answer);
        this.storePage(folder, filter, { ...stored, messages: patch.messages, totalPages: answer.totalPages });
      } else {
        this.mergeIntoStored(folder, filter, rows);
      }
      if (change === this.countChange) {
        patch.total = answer.total;
        patch.unreadCount = this.holds.listCount(folder, answer.unreadCount);
      }
      this.set(patch);
    } catch (error) {
      const cancelled = isAbort(error);
      if (!cancelled) this.deps.log('Failed to load messages', error);
      if (generation !== this.generation || !isKey()) return;
      if (cancelled) {
        // Not a failure to show; the same page may simply be asked for again.
        if (this.pageLoading === page) this.pageLoading = null;
      } else if (page > 1 && this.pageLoading === page) {
        // The page number stays where it was, so the same page is asked for again.
        this.pageLoading = null;
        this.set({ pageFailed: true });
      } else if (page === 1 && request === this.listRequest && this.current.searchText === '') {
        if (this.current.messages.length === 0 && !this.lists.has(key)) this.set({ loadFailed: true });
      }
    } finally {
      if (request === this.listRequest && generation === this.generation && this.current.listLoading) {
        this.set({ listLoading: false });
      }
    }
  }

  // After a failed load with nothing shown: the same list again, with its spinner.
  retryList(): void {
    this.set({ loadFailed: false });
    void this.loadList();
  }

  // --- refreshing (D) ----------------------------------------------------------------------------

  refreshTick(forced = false): void {
    const now = this.deps.now();
    if (!forced && now - this.lastTick < REFRESH_THROTTLE_MS) return;
    this.lastTick = now;
    void this.newMailCheck();
    void this.loadFolders();
    this.rereadAccounts();
  }

  private async newMailCheck(): Promise<void> {
    const state = this.current;
    if (state.searchText !== '') return;
    if (state.page === 1) return this.loadList({ silent: true });
    const { currentFolder: folder, filter } = state;
    const request = this.listRequest;
    const change = this.countChange;
    const generation = this.generation;
    try {
      const answer = await this.api.getMessages(folder, 1, filter === 'unread' ? 'unread' : '');
      if (!answer || !Array.isArray(answer.messages) || generation !== this.generation) return;
      // Another list load or a search started meanwhile: its rows are not this folder page's.
      if (request !== this.listRequest || this.current.searchText !== '') return;
      if (this.current.currentFolder !== folder || this.current.filter !== filter) return;
      const messages = prependMissing(this.current.messages, answer.messages, folder);
      const stored = this.lists.get(listKey(folder, filter)) ?? storedPage(answer);
      this.storePage(folder, filter, { ...stored, messages, totalPages: answer.totalPages });
      const patch: Partial<MailState> = { messages, totalPages: answer.totalPages };
      if (change === this.countChange) {
        patch.total = answer.total;
        patch.unreadCount = this.holds.listCount(folder, answer.unreadCount);
      }
      this.set(patch);
    } catch (error) {
      if (!isAbort(error)) this.deps.log('New-mail check failed', error);
    }
  }

  async refresh(): Promise<void> {
    if (this.current.refreshing) return;
    const generation = this.generation;
    this.set({ refreshing: true });
    try {
      const folder = this.current.currentFolder;
      await this.api.syncMessages(folder).catch(() => undefined);
      const list = this.loadList({ silent: this.lists.has(listKey(folder, this.current.filter)) });
      // Beyond the first page the reload covers the page in force; new mail arrives on page 1.
      const newMail = this.current.page > 1 ? this.newMailCheck() : Promise.resolve();
      await Promise.all([list, newMail]);
      await this.loadFolders();
      this.api.requestDesktopPoll();
    } catch (error) {
      if (!isAbort(error)) this.deps.log('Refresh failed', error);
    } finally {
      if (generation === this.generation) this.set({ refreshing: false });
    }
  }

  async loadFolders(): Promise<void> {
    const change = this.countChange;
    const generation = this.generation;
    try {
      const answer = await this.api.getFolders();
      if (change !== this.countChange || generation !== this.generation || !Array.isArray(answer)) return;
      this.setFolders(this.holds.applyToTree(mergeStandardFolders(answer)));
    } catch (error) {
      if (!isAbort(error)) this.deps.log('Failed to load folders', error);
    }
  }

  private setFolders(folders: Folder[]): void {
    this.set({ folders });
    this.api.syncDesktopBadge(folders);
    this.folderByRole();
  }

  private async loadQuota(): Promise<void> {
    const generation = this.generation;
    let quota: Quota | null = null;
    try {
      quota = (await this.api.getQuota())?.quota ?? null;
    } catch {
      quota = null;
    }
    if (generation === this.generation) this.set({ quota });
  }

  private async loadLabels(): Promise<void> {
    const generation = this.generation;
    try {
      const labels = await this.api.getLabels();
      if (generation === this.generation) this.set({ labels: Array.isArray(labels) ? labels : [] });
    } catch (error) {
      if (!isAbort(error)) this.deps.log('Failed to load labels', error);
    }
  }

  // A label list the settings learned from the service, shown in the sidebar at once.
  showLabels(labels: Label[]): void {
    this.set({ labels });
  }

  private refreshSignatures(): void {
    this.api.refreshSignatures().catch(() => undefined);
  }

  private async loadUserAndAccounts(): Promise<void> {
    const generation = this.generation;
    const [user, accounts] = await Promise.all([
      this.api.getUser().catch(() => null),
      this.api.getWebmailAccounts().catch(() => null),
    ]);
    if (generation !== this.generation) return;
    const patch: Partial<MailState> = {};
    if (user && typeof user === 'object') patch.user = { ...(this.current.user ?? {}), ...user } as MailUser;
    if (accounts && Array.isArray(accounts.accounts)) patch.accounts = accounts.accounts;
    this.set(patch);
  }

  rereadAccounts(): void {
    this.set({ accounts: this.api.peekWebmailAccounts() });
  }

  // --- opening a message (E) ---------------------------------------------------------------------

  // Attempts spaced by the retry delays until one answers with a message; stops (throwing an
  // AbortError) as soon as a newer open started.
  private async withRetries(
    request: number,
    attempt: () => Promise<Message | MessageError | null>,
    delays: readonly number[],
    fallback: string,
  ): Promise<Message> {
    let failure: unknown = null;
    for (const delay of delays) {
      if (delay > 0) await this.deps.sleep(delay);
      if (request !== this.messageRequest) throw Object.assign(new Error('superseded'), { name: 'AbortError' });
      try {
        const answer = await attempt();
        if (isMessage(answer)) return answer;
        failure = new Error(
          answer && (answer as MessageError).error ? String((answer as MessageError).error) : fallback,
        );
      } catch (error) {
        if (isAbort(error)) throw error;
        failure = error;
      }
    }
    throw failure ?? new Error(fallback);
  }

  private markRowRead(message: Message, folder: string): void {
    const state = this.current;
    if (state.searchText === '' && state.currentFolder !== folder && state.currentFolder !== FAVORITES) return;
    const listFolder = state.currentFolder;
    if (hasRow(state.messages, message.uid, folder, listFolder)) {
      this.applyListChange((rows) =>
        rows.map((row) =>
          row.uid === message.uid && rowFolder(row, listFolder) === folder
            ? { ...row, isRead: true, uuid: message.uuid }
            : row,
        ),
      );
    } else if (state.currentFolder === folder) {
      this.applyListChange((rows) => [rowFromMessage(message, folder), ...rows]);
    }
  }

  async openMessage(uid: number, givenFolder: string, retry = false): Promise<void> {
    this.messageRequest += 1;
    const request = this.messageRequest;
    const generation = this.generation;
    const state = this.current;
    // A row without a folder of its own is in the list's folder.
    const folder = !givenFolder || givenFolder === FAVORITES ? state.currentFolder : givenFolder;
    const row = state.messages.find((r) => r.uid === uid && rowFolder(r, state.currentFolder) === folder);
    const wasUnread = row !== undefined && !row.isRead;
    // A cached body shows within this tick: no loading state, which would take the reading pane's
    // frame down, so the frame is reused for the next body instead of made anew. It goes in with the
    // selection, so the pane never shows the new row beside the old body. The previous message's
    // conversation goes at once; this one's follows its own answer.
    const peeked = this.api.peekCachedMessage(uid, folder);
    const cachedBody = peeked && !(peeked as unknown as MessageError).error ? peeked : null;
    this.set({
      selectedUid: uid,
      selectedFolder: folder,
      compose: null,
      messageLoading: cachedBody === null,
      threadMessages: null,
      ...(cachedBody ? { openMessage: { ...cachedBody, isRead: true } } : {}),
    });
    if (wasUnread) {
      // Opened under the Unread filter, the row stays where it is (read) until the next reload, so
      // next and previous walk the list.
      this.markRowsRead(folder, [uid], true, false);
      this.adjustFolderUnread(folder, -1);
    }
    await this.deps.sleep(0);
    if (request !== this.messageRequest) return;
    let shownFromCache = false;
    const cached = this.api.peekCachedMessage(uid, folder);
    if (cached && !(cached as unknown as MessageError).error) {
      this.set({ openMessage: { ...cached, isRead: true }, messageLoading: false });
      shownFromCache = true;
    }
    try {
      const message = await this.withRetries(
        request,
        () => this.api.getMessage(uid, folder),
        retry ? RETRY_DELAYS_MS : [0],
        'Failed to load message',
      );
      if (request !== this.messageRequest) return;
      this.set({ openMessage: { ...message, isRead: true } });
      prefetchAround(this.api, this.current.messages, uid, folder, this.current.currentFolder, this.deps.log);
      const answerUnread = message.isRead === false;
      if (!wasUnread && answerUnread) {
        this.applyListChange((rows) => rows, 0, -1);
        this.adjustFolderUnread(folder, -1);
      }
      this.markRowRead(message, folder);
      if (wasUnread || answerUnread) {
        this.api
          .markRead(folder, [uid], true)
          .then(() => (generation === this.generation ? this.loadFolders() : undefined))
          .catch(() => undefined);
      }
      if (message.uuid) this.replaceAddress(messagePath(message.uuid));
      if (retry) {
        this.invalidateLists(folder);
        void this.loadList({ silent: true, folder });
      }
      void this.loadThread(uid, folder, request);
    } catch (error) {
      if (!isAbort(error)) this.deps.log('Failed to load message', error);
      if (request !== this.messageRequest) return;
      if (!shownFromCache) this.set({ openMessage: { error: true } });
      if (wasUnread || retry) {
        this.invalidateLists(this.current.currentFolder);
        this.invalidateLists(folder);
        void this.loadList({ silent: true, folder });
        void this.loadFolders();
      }
    } finally {
      if (request === this.messageRequest) this.set({ messageLoading: false });
    }
  }

  private async loadThread(uid: number, folder: string, request: number): Promise<void> {
    let thread: MessageSummary[] | null = null;
    try {
      const answer = await this.api.getThread(uid, folder);
      thread = Array.isArray(answer) && answer.length > 1 ? answer : null;
    } catch {
      thread = null;
    }
    if (request === this.messageRequest) this.set({ threadMessages: thread });
  }

  async openByUuid(uuid: string): Promise<void> {
    this.messageRequest += 1;
    const request = this.messageRequest;
    const folder = this.pendingFolder ?? this.current.currentFolder;
    this.pendingFolder = null;
    this.set({ messageLoading: true, threadMessages: null });
    try {
      const message = await this.withRetries(
        request,
        () => this.api.getMessageByUuid(uuid, folder),
        RETRY_DELAYS_MS,
        'Failed to load message URL',
      );
      if (request !== this.messageRequest) return;
      const found = message.folder || folder;
      const folderChanged = found !== this.current.currentFolder;
      // The message names its real folder: that is the folder now, by name.
      this.folderFromAddress = false;
      this.set({
        pendingUuid: null,
        currentFolder: found,
        ...(folderChanged ? { page: 1 } : {}),
        selectedUid: message.uid,
        selectedFolder: found,
        compose: null,
        openMessage: { ...message, isRead: true },
      });
      if (folderChanged) {
        this.showStoredPage();
        this.set({ selectedUids: new Set() });
      }
      if (message.isRead === false) {
        this.applyListChange((rows) => rows, 0, -1);
        this.adjustFolderUnread(found, -1);
        // Shown as read, so read on the service too: otherwise the next poll counts it again.
        const generation = this.generation;
        this.api
          .markRead(found, [message.uid], true)
          .then(() => (generation === this.generation ? this.loadFolders() : undefined))
          .catch(() => undefined);
      }
      this.markRowRead(message, found);
      this.replaceAddress(messagePath(message.uuid || uuid));
      this.invalidateLists(found);
      void this.loadList({ silent: true, folder: found });
      void this.loadFolders();
      void this.loadThread(message.uid, found, request);
    } catch (error) {
      if (isAbort(error) || request !== this.messageRequest) return;
      this.deps.log('Failed to load message URL', error);
      this.set({ openMessage: { error: true }, pendingUuid: null });
    } finally {
      if (request === this.messageRequest) this.set({ messageLoading: false });
    }
  }

  closeMessage(): void {
    this.messageRequest += 1;
    this.set({
      pendingUuid: null,
      selectedUid: null,
      selectedFolder: null,
      openMessage: null,
      threadMessages: null,
      messageLoading: false,
    });
    this.replaceAddress(this.folderAddress());
  }

  // A message announced elsewhere (a notification): its folder, then the message itself.
  openFromEvent(detail: { folder?: unknown; uid?: unknown; uuid?: unknown }): void {
    const folder = typeof detail.folder === 'string' && detail.folder !== '' ? detail.folder : 'INBOX';
    this.set({ view: 'dedi', compose: null, currentFolder: folder, page: 1, searchText: '' });
    this.folderFromAddress = false;
    this.pendingFolder = folder;
    this.invalidateLists(folder);
    this.afterFolderOrFilterChange();
    const uid = typeof detail.uid === 'number' ? detail.uid : Number.NaN;
    if (Number.isFinite(uid)) {
      void this.openMessage(uid, folder, true);
    } else if (typeof detail.uuid === 'string' && detail.uuid !== '') {
      this.set({ pendingUuid: detail.uuid });
      void this.openByUuid(detail.uuid);
    }
  }

  // --- optimistic changes (F) --------------------------------------------------------------------

  applyListChange(change: (rows: Row[]) => Row[], totalDelta = 0, unreadDelta = 0): void {
    if (totalDelta !== 0 || unreadDelta !== 0) this.countChange += 1;
    const state = this.current;
    const messages = change(state.messages);
    if (state.searchText === '') {
      const folder = state.currentFolder;
      const stored = this.lists.get(listKey(folder, state.filter));
      if (stored) {
        this.storePage(folder, state.filter, {
          ...stored,
          messages,
          total: clampCount(stored.total + totalDelta),
          unreadCount: clampCount(stored.unreadCount + unreadDelta),
        });
      }
      const other: ListFilter = state.filter === 'all' ? 'unread' : 'all';
      this.lists.delete(listKey(folder, other));
      this.api.invalidateCachedList(folder, other);
    }
    this.set({
      messages,
      total: clampCount(state.total + totalDelta),
      unreadCount: clampCount(state.unreadCount + unreadDelta),
    });
  }

  adjustFolderUnread(name: string, delta: number): void {
    if (delta === 0 || !name) return;
    this.countChange += 1;
    let lowered: number | null = null;
    const folders = mapTree(this.current.folders, (folder) => {
      if (folder.name !== name) return folder;
      const unreadCount = clampCount((folder.unreadCount ?? 0) + delta);
      lowered = unreadCount;
      return { ...folder, unreadCount };
    });
    // Lowering holds the new figure against the service's lagging counts; raising it (marking a
    // message unread again) raises the floor with it, so the hold never undoes the user's own change.
    if (lowered !== null) {
      if (delta < 0) this.holds.set(name, lowered);
      else this.holds.raise(name, lowered);
    }
    this.set({ folders });
    this.api.syncDesktopBadge(folders);
  }

  // Rows of `folder` with these uids take the read state; under the unread filter a read row leaves,
  // unless `leave` is false (an opened row stays in place until the next reload).
  markRowsRead(folder: string, uids: readonly number[], read: boolean, leave = true): number {
    const state = this.current;
    const wanted = new Set(uids);
    let changed = 0;
    const rows: Row[] = [];
    for (const row of state.messages) {
      if (!wanted.has(row.uid) || rowFolder(row, state.currentFolder) !== folder) {
        rows.push(row);
        continue;
      }
      if (row.isRead !== read) changed += 1;
      if (read && leave && state.filter === 'unread') continue;
      rows.push(row.isRead === read ? row : { ...row, isRead: read });
    }
    this.applyListChange(() => rows, 0, read ? -changed : changed);
    return changed;
  }

  invalidateLists(folder: string): void {
    this.lists.delete(listKey(folder, 'all'));
    this.lists.delete(listKey(folder, 'unread'));
    this.api.invalidateCachedLists(folder);
  }

  // --- folder, filter, page, search (G) ----------------------------------------------------------

  selectFolder(name: string): void {
    this.messageRequest += 1;
    this.folderFromAddress = false;
    this.set({
      view: 'dedi',
      currentFolder: name,
      page: 1,
      searchText: '',
      filter: 'all',
      selectedUids: new Set(),
      selectedUid: null,
      selectedFolder: null,
      openMessage: null,
      threadMessages: null,
      pendingUuid: null,
      messageLoading: false,
    });
    this.replaceAddress(this.folderAddress());
    this.afterViewChange();
    this.afterFolderOrFilterChange();
  }

  setFilter(filter: ListFilter): void {
    if (filter === this.current.filter) return;
    this.messageRequest += 1;
    this.set({
      filter,
      page: 1,
      selectedUid: null,
      selectedFolder: null,
      openMessage: null,
      threadMessages: null,
      messageLoading: false,
    });
    this.replaceAddress(this.folderAddress());
    this.afterFolderOrFilterChange();
  }

  // The list asks for the next page; pages are never skipped, and the bulk selection stays (the rows
  // it names are all still there).
  setPage(page: number): void {
    const next = this.current.page + 1;
    if (page < next || this.pageLoading === next || this.current.searchText !== '') return;
    this.pageLoading = next;
    this.set({ pageFailed: false });
    void this.loadList({ page: next });
  }

  async search(text: string): Promise<void> {
    // The search box reports its empty text after it is first shown too: with no search in force
    // that changes nothing (a reload here would throw away the list answer on its way).
    if (text.trim() === '' && this.current.searchText === '') return;
    this.searchRequest += 1;
    const request = this.searchRequest;
    this.set({ searchText: text });
    if (text.trim() === '') {
      this.set({ searchText: '', page: 1 });
      const stored = this.lists.get(listKey(this.current.currentFolder, this.current.filter));
      if (stored) this.set(this.shownFrom(stored));
      void this.loadList({ silent: stored !== undefined });
      return;
    }
    const generation = this.generation;
    // A search is a list request of its own: list loads already on their way only reach the stored pages.
    this.listRequest += 1;
    this.pageLoading = null;
    this.set({ listLoading: true, loadFailed: false, pageFailed: false });
    try {
      const answer = await this.api.search(text, this.current.currentFolder);
      // Overlapping searches: only the latest one's answer is shown.
      if (request !== this.searchRequest || generation !== this.generation || this.current.searchText === '') return;
      const messages = Array.isArray(answer?.messages) ? answer.messages : [];
      this.set({ messages, total: answer?.total ?? messages.length, totalPages: 1, page: 1 });
    } catch (error) {
      if (!isAbort(error)) this.deps.log('Search failed', error);
    } finally {
      if (request === this.searchRequest && generation === this.generation) this.set({ listLoading: false });
    }
  }

  setSelectedUids(selection: ReadonlySet<number>): void {
    this.set({ selectedUids: selection });
  }

  // --- views ---------------------------------------------------------------------------------------

  private afterViewChange(): void {
    if (this.current.view === 'settings' || this.current.view === 'dedi') this.refreshSignatures();
    if (this.current.view === 'dedi') void this.loadLabels();
  }

  openSettings(tab: SettingsTab = 'profile'): void {
    this.set({ view: 'settings', settingsTab: tab });
    this.pushAddress(settingsPath(tab));
    this.afterViewChange();
  }

  changeSettingsTab(tab: SettingsTab): void {
    this.set({ settingsTab: tab });
    this.replaceAddress(settingsPath(tab));
  }

  openHelp(): void {
    this.set({ view: 'help' });
    this.pushAddress('/help');
  }

  backToMail(): void {
    this.set({ view: 'dedi' });
    this.pushAddress(this.folderAddress());
    this.afterViewChange();
  }

  saveUser(user: User): void {
    this.api.persistUser(user);
    this.set({ user: { ...(this.current.user ?? {}), ...user } as MailUser });
    this.rereadAccounts();
  }

  setCleanupOpen(open: boolean): void {
    this.set({ cleanupOpen: open });
  }

  // After mail was deleted to free space: every stored page is stale.
  afterCleanup(): void {
    this.lists.clear();
    this.api.clearCachedLists();
    void this.loadFolders();
    void this.loadList({ silent: true });
    void this.loadQuota();
  }

  // --- compose (H) -----------------------------------------------------------------------------------

  openCompose(mode: ComposeMode, prefill: unknown = null): void {
    this.messageRequest += 1;
    this.set({
      view: 'dedi',
      compose: { mode, prefill },
      selectedUid: null,
      selectedFolder: null,
      openMessage: null,
      threadMessages: null,
      messageLoading: false,
    });
    if (mode === 'new') this.pushAddress('/compose');
  }

  discardCompose(): void {
    this.set({ compose: null });
    if (this.deps.location.path() === '/compose') this.deps.location.push('/inbox');
  }

  composeDone(result?: { removedDraftId?: number | null }): void {
    this.discardCompose();
    const folders = this.current.folders;
    if (result && typeof result.removedDraftId === 'number') {
      const drafts = folderNameByRole(folders, 'drafts');
      this.invalidateLists(drafts);
      const current = findFolder(folders, this.current.currentFolder);
      if (isDraftsFolder(current, this.current.currentFolder)) {
        const id = result.removedDraftId;
        const removed = this.current.messages.filter((row) => row.id === id).length;
        if (removed > 0) this.applyListChange((rows) => rows.filter((row) => row.id !== id), -removed);
      }
    }
    this.invalidateLists(folderNameByRole(folders, 'sent'));
    void this.loadList({ silent: true });
    void this.loadFolders();
  }

  // --- accounts (I) ----------------------------------------------------------------------------------

  async switchAccount(email: string): Promise<void> {
    if (!this.api.switchWebmailAccountLocal(email)) throw new Error(translate(NOT_SIGNED_IN_HERE));
    this.generation += 1;
    this.listRequest += 1;
    this.messageRequest += 1;
    this.searchRequest += 1;
    this.countChange += 1;
    this.holds.clear();
    this.pendingFolder = null;
    this.pageLoading = null;
    this.folderFromAddress = true;
    const cached = this.api.hydratePersistentCache();
    this.lists = new Map(Object.entries(cached?.lists ?? {}));
    const accounts = this.api.peekWebmailAccounts();
    const summary = accounts.find((account) => account.email.toLowerCase() === email.toLowerCase());
    const base: MailUser = summary ? { email: summary.email, name: summary.name, photo: summary.photo } : { email };
    const stored = this.lists.get(listKey('INBOX', 'all'));
    this.set({
      user: { ...base, ...((cached?.user as MailUser | null) ?? {}) },
      folders: cached && cached.folders.length > 0 ? mergeStandardFolders(cached.folders) : standardFolders(),
      labels: cached?.labels ?? [],
      quota: cached?.quota ?? null,
      accounts,
      currentFolder: 'INBOX',
      filter: 'all',
      page: 1,
      pageFailed: false,
      selectedUid: null,
      selectedFolder: null,
      openMessage: null,
      pendingUuid: null,
      threadMessages: null,
      messageLoading: false,
      compose: null,
      view: 'dedi',
      settingsTab: 'profile',
      searchText: '',
      selectedUids: new Set(),
      cleanupOpen: false,
      confirmation: null,
      confirmationBusy: false,
      refreshing: false,
      ...(stored
        ? this.shownFrom(stored)
        : { messages: [], totalPages: 1, total: 0, unreadCount: 0, listLoading: true, loadFailed: false }),
    });
    this.replaceAddress('/inbox');
    void this.loadList();
    void this.loadUserAndAccounts();
    void this.loadFolders();
    void this.loadLabels();
    void this.loadQuota();
    this.refreshSignatures();
  }

  async removeAccount(email: string): Promise<void> {
    const result = await this.api.removeWebmailAccount(email);
    if (result.loggedOut) {
      this.deps.location.load('/');
      return;
    }
    const userEmail = (this.current.user?.email ?? '').toLowerCase();
    const active = result.activeEmail;
    if (email.toLowerCase() === userEmail || (active !== null && active.toLowerCase() !== userEmail)) {
      if (active) await this.switchAccount(active);
      else this.deps.location.load('/inbox');
      return;
    }
    this.rereadAccounts();
  }

  // --- confirmations (shown by the component; the actions run them) -------------------------------

  setConfirmation(confirmation: ConfirmationRequest | null, busy = false): void {
    this.set({ confirmation, confirmationBusy: confirmation ? busy : false });
  }

  // --- what the screens read ---------------------------------------------------------------------

  currentFolderRecord(): Folder | null {
    return findFolder(this.current.folders, this.current.currentFolder);
  }

  isDrafts(): boolean {
    return isDraftsFolder(this.currentFolderRecord(), this.current.currentFolder);
  }

  isSent(): boolean {
    return isSentFolder(this.currentFolderRecord(), this.current.currentFolder);
  }

  flatFolders(): Folder[] {
    return flattenFolders(this.current.folders);
  }

  // For the actions: the account generation and the local count-change number.
  get accountGeneration(): number {
    return this.generation;
  }

  get messageRequestNumber(): number {
    return this.messageRequest;
  }

  showMessageAgain(message: OpenMessage, uid: number, folder: string): void {
    this.set({ openMessage: message, selectedUid: uid, selectedFolder: folder });
  }

  setOpenMessage(message: OpenMessage | null): void {
    this.set({ openMessage: message });
  }

  setSelectedUid(uid: number | null): void {
    this.set({ selectedUid: uid });
  }

  closeForAction(): void {
    this.messageRequest += 1;
    this.set({
      selectedUid: null,
      selectedFolder: null,
      openMessage: null,
      threadMessages: null,
      messageLoading: false,
    });
    this.replaceAddress(this.folderAddress());
  }

  lastSearchText(): string {
    return this.current.searchText;
  }
}
