// The mail view's controller: one object the component holds, built from the concerns beside it
// (the store, list loading, the mailbox around the list, opening, optimistic counts, refreshing,
// account switching) over one shared context. It holds the view changes that touch several of them
// (folder, filter, views, compose); nothing here renders.
import type { Folder, Label, User } from '../../../types/dedi';
import type { ListFilter } from '../api/cache';
import { switchAccount, removeAccount } from './accountSwitch';
import { folderAddress, pushAddress, replaceAddress } from './addresses';
import { createContext, type MailContext, type MailDeps } from './context';
import { adjustFolderUnread, applyListChange, markRowsRead } from './counts';
import { findFolder, flattenFolders, folderNameByRole, isDraftsFolder, isSentFolder } from '../core/folders';
import { stateFromCache } from './fromCache';
import type { Turn } from '../core/latest';
import { afterFolderOrFilterChange, loadList, refreshSignatures, retryList, search, setPage } from './listLoading';
import type { Row } from './listRules';
import {
  folderByRole,
  loadFolders,
  loadLabels,
  loadQuota,
  loadUserAndAccounts,
  rereadAccounts,
} from './mailboxLoading';
import { closeMessage, openByUuid, openFromEvent, openMessage } from './opening';
import { refresh, refreshTick } from './refreshing';
import { parseRoute, settingsPath, type SettingsTab } from '../core/routes';
import {
  NOTHING_OPEN,
  Store,
  type ConfirmationRequest,
  type MailState,
  type MailUser,
  type OpenMessage,
} from './store';
import type { ComposeMode } from '../core/titles';

export type { MailApi, MailDeps } from './context';
export type { ComposeState, ConfirmationRequest, MailState, MailUser, OpenMessage } from './store';
export { REFRESH_THROTTLE_MS } from './refreshing';
export { RETRY_DELAYS_MS } from './opening';

export class MailController {
  private readonly ctx: MailContext;

  constructor(deps: MailDeps) {
    this.ctx = createContext(deps, (pages) => {
      const route = parseRoute(deps.location.path());
      return new Store(
        stateFromCache(deps.api, pages, {
          folder: route.folder,
          view: route.view,
          settingsTab: route.settingsTab,
          compose: route.compose ? { mode: 'new', prefill: null } : null,
          pendingUuid: route.uuid,
          email: null,
        }),
      );
    });
  }

  // --- the store --------------------------------------------------------------------------------

  get subscribe(): Store<MailState>['subscribe'] {
    return this.ctx.store.subscribe;
  }

  get getState(): Store<MailState>['getState'] {
    return this.ctx.store.getState;
  }

  get state(): MailState {
    return this.ctx.store.state;
  }

  private set(patch: Partial<MailState>): void {
    this.ctx.store.set(patch);
  }

  // The loads that follow the first paint; called once the view is on screen.
  start(): void {
    const ctx = this.ctx;
    if (ctx.started) return;
    ctx.started = true;
    folderByRole(ctx);
    void loadUserAndAccounts(ctx);
    void loadQuota(ctx);
    void loadFolders(ctx);
    if (this.state.view === 'dedi') void loadLabels(ctx);
    refreshSignatures(ctx);
    void loadList(ctx);
    if (this.state.pendingUuid) void openByUuid(ctx, this.state.pendingUuid);
  }

  // History back or forward.
  onHistory(path: string): void {
    const route = parseRoute(path);
    this.set({ view: route.view, ...(route.view === 'settings' ? { settingsTab: route.settingsTab } : {}) });
    this.afterViewChange();
    if (route.view !== 'dedi' || !route.uuid) return;
    const folderChanged = route.folder !== this.state.currentFolder;
    this.ctx.folderFromAddress = true;
    this.set({ pendingUuid: route.uuid, currentFolder: route.folder, ...(folderChanged ? { page: 1 } : {}) });
    if (folderChanged) afterFolderOrFilterChange(this.ctx);
    void openByUuid(this.ctx, route.uuid);
  }

  // --- lists ------------------------------------------------------------------------------------

  loadList(options: { silent?: boolean; folder?: string; page?: number } = {}): Promise<void> {
    return loadList(this.ctx, options);
  }

  retryList(): void {
    retryList(this.ctx);
  }

  refreshTick(forced = false): void {
    refreshTick(this.ctx, forced);
  }

  refresh(): Promise<void> {
    return refresh(this.ctx);
  }

  loadFolders(): Promise<void> {
    return loadFolders(this.ctx);
  }

  // A label list the settings learned from the service, shown in the sidebar at once.
  showLabels(labels: Label[]): void {
    this.set({ labels });
  }

  rereadAccounts(): void {
    rereadAccounts(this.ctx);
  }

  selectFolder(name: string): void {
    this.ctx.turns.message.supersede();
    this.ctx.folderFromAddress = false;
    this.set({
      view: 'dedi',
      currentFolder: name,
      page: 1,
      searchText: '',
      filter: 'all',
      selectedUids: new Set(),
      pendingUuid: null,
      ...NOTHING_OPEN,
    });
    replaceAddress(this.ctx, folderAddress(this.ctx));
    this.afterViewChange();
    afterFolderOrFilterChange(this.ctx);
  }

  setFilter(filter: ListFilter): void {
    if (filter === this.state.filter) return;
    this.ctx.turns.message.supersede();
    this.set({ filter, page: 1, ...NOTHING_OPEN });
    replaceAddress(this.ctx, folderAddress(this.ctx));
    afterFolderOrFilterChange(this.ctx);
  }

  setPage(page: number): void {
    setPage(this.ctx, page);
  }

  search(text: string): Promise<void> {
    return search(this.ctx, text);
  }

  setSelectedUids(selection: ReadonlySet<number>): void {
    this.set({ selectedUids: selection });
  }

  lastSearchText(): string {
    return this.state.searchText;
  }

  // --- opening a message ------------------------------------------------------------------------

  openMessage(uid: number, folder: string, retry = false): Promise<void> {
    return openMessage(this.ctx, uid, folder, retry);
  }

  openByUuid(uuid: string): Promise<void> {
    return openByUuid(this.ctx, uuid);
  }

  closeMessage(): void {
    closeMessage(this.ctx);
  }

  openFromEvent(detail: { folder?: unknown; uid?: unknown; uuid?: unknown }): void {
    openFromEvent(this.ctx, detail);
  }

  // --- optimistic changes (the actions run them) ------------------------------------------------

  applyListChange(change: (rows: Row[]) => Row[], totalDelta = 0, unreadDelta = 0): void {
    applyListChange(this.ctx, change, totalDelta, unreadDelta);
  }

  adjustFolderUnread(name: string, delta: number): void {
    adjustFolderUnread(this.ctx, name, delta);
  }

  markRowsRead(folder: string, uids: readonly number[], read: boolean, leave = true): number {
    return markRowsRead(this.ctx, folder, uids, read, leave);
  }

  invalidateLists(folder: string): void {
    this.ctx.pages.forgetFolder(folder);
  }

  // The open of a message in force now: an action's repair applies only while no other was opened.
  messageTurn(): Turn {
    return this.ctx.turns.message.now();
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

  // An action took the open message away (deleted, moved).
  closeForAction(): void {
    closeMessage(this.ctx, { keepPending: true });
  }

  setConfirmation(confirmation: ConfirmationRequest | null, busy = false): void {
    this.set({ confirmation, confirmationBusy: confirmation ? busy : false });
  }

  // --- views ------------------------------------------------------------------------------------

  private afterViewChange(): void {
    if (this.state.view === 'settings' || this.state.view === 'dedi') refreshSignatures(this.ctx);
    if (this.state.view === 'dedi') void loadLabels(this.ctx);
  }

  openSettings(tab: SettingsTab = 'profile'): void {
    this.set({ view: 'settings', settingsTab: tab });
    pushAddress(this.ctx, settingsPath(tab));
    this.afterViewChange();
  }

  changeSettingsTab(tab: SettingsTab): void {
    this.set({ settingsTab: tab });
    replaceAddress(this.ctx, settingsPath(tab));
  }

  openHelp(): void {
    this.set({ view: 'help' });
    pushAddress(this.ctx, '/help');
  }

  backToMail(): void {
    this.set({ view: 'dedi' });
    pushAddress(this.ctx, folderAddress(this.ctx));
    this.afterViewChange();
  }

  saveUser(user: User): void {
    this.ctx.api.persistUser(user);
    this.set({ user: { ...(this.state.user ?? {}), ...user } as MailUser });
    this.rereadAccounts();
  }

  setCleanupOpen(open: boolean): void {
    this.set({ cleanupOpen: open });
  }

  // After mail was deleted to free space: every stored page is stale.
  afterCleanup(): void {
    this.ctx.pages.clear();
    void loadFolders(this.ctx);
    void loadList(this.ctx, { silent: true });
    void loadQuota(this.ctx);
  }

  // --- compose ----------------------------------------------------------------------------------

  openCompose(mode: ComposeMode, prefill: unknown = null): void {
    this.ctx.turns.message.supersede();
    this.set({ view: 'dedi', compose: { mode, prefill }, ...NOTHING_OPEN });
    if (mode === 'new') pushAddress(this.ctx, '/compose');
  }

  discardCompose(): void {
    this.set({ compose: null });
    if (this.ctx.deps.location.path() === '/compose') this.ctx.deps.location.push('/inbox');
  }

  composeDone(result?: { removedDraftId?: number | null }): void {
    this.discardCompose();
    const folders = this.state.folders;
    if (result && typeof result.removedDraftId === 'number') {
      this.invalidateLists(folderNameByRole(folders, 'drafts'));
      if (this.isDrafts()) {
        const id = result.removedDraftId;
        const removed = this.state.messages.filter((row) => row.id === id).length;
        if (removed > 0) this.applyListChange((rows) => rows.filter((row) => row.id !== id), -removed);
      }
    }
    this.invalidateLists(folderNameByRole(folders, 'sent'));
    void loadList(this.ctx, { silent: true });
    void loadFolders(this.ctx);
  }

  // --- accounts ---------------------------------------------------------------------------------

  switchAccount(email: string): Promise<void> {
    return switchAccount(this.ctx, email);
  }

  removeAccount(email: string): Promise<void> {
    return removeAccount(this.ctx, email);
  }

  // --- what the screens read --------------------------------------------------------------------

  currentFolderRecord(): Folder | null {
    return findFolder(this.state.folders, this.state.currentFolder);
  }

  isDrafts(): boolean {
    return isDraftsFolder(this.currentFolderRecord(), this.state.currentFolder);
  }

  isSent(): boolean {
    return isSentFolder(this.currentFolderRecord(), this.state.currentFolder);
  }

  flatFolders(): Folder[] {
    return flattenFolders(this.state.folders);
  }
}
