// The mail layout: renders the controller's state with the sidebar, the list and the main panel,
// and connects it to the window — history moves, focus and visibility, the page's mail events,
// the refresh timer, keyboard shortcuts and the window title. The rules live in mailController.ts
// (composed from the modules beside it: list loading, opening, counts, account switching…) and
// actions.ts; this component only wires them.
import { lazy, Suspense, useEffect, useLayoutEffect, useMemo, useState, useSyncExternalStore } from 'react';
import type { Message, User } from '../../../types/dedi';
import { currentLocale, useLocale } from '../core/locale';
import { navigation } from '../core/navigation';
import { pageEvents } from '../core/pageEvents';
import { api } from '../api/api';
import { AppSidebar } from '../sidebar/AppSidebar';
import { MessageList } from '../list/MessageList';
import { TokenStoreNote } from './TokenStoreNote';
import { ConfirmModal } from '../ui/ConfirmModal';
import { lazyDialog } from '../ui/lazyDialog';
import { Spinner } from '../ui/Icon';
import { RestoreUnsentOffer } from '../compose/RestoreUnsentOffer';
import { restoredPrefill, type RestoredPrefill } from '../outbox/restored';
import { refreshAfterSent } from './afterSent';
import { outbox } from '../outbox/outbox';
import { OutboxFolderItem } from '../outbox/OutboxFolderItem';
import { SendingBar } from '../outbox/SendingBar';
import { activeAccountId } from '../session/accounts';
import { activeAccountKey } from '../api/cache';
import { useCheckIntervalMinutes } from '../watcher/checkInterval';
import { MailActions } from './actions';
import { confirmationTexts } from './confirmations';
import { FAVORITES, findFolder, folderDisplayName, isLabelKey, LABEL_PREFIX } from '../core/folders';
import { rowFolder } from './listRules';
import { MailController, type MailDeps } from './mailController';
import { announceNewMail } from './announcements';
import { onLabelsAnnounced } from '../settings/organise/labelFeed';
import { LazySettingsPane } from '../settings/LazySettingsPane';
import { LazyHelpCenter } from '../help/LazyHelpCenter';
import { openAbout } from '../about/openAbout';
import { LazyReadingPane, prefetchReadingPane } from '../reading/LazyReadingPane';
import { shortcutFor } from './shortcuts';
import { windowTitle } from '../core/titles';
import { inboxUnreadOf } from '../watcher/unread';

export const INBOX_PAINTED_MARK = 'velmora:inbox-painted';

// Compose is not on the first paint: its code loads when it is first opened.
const OutboxDialog = lazyDialog(() => import('../outbox/OutboxDialog').then((m) => m.OutboxDialog));
const FreeUpSpaceDialog = lazyDialog(() => import('../cleanup/FreeUpSpaceDialog').then((m) => m.FreeUpSpaceDialog));
const ComposePane = lazy(() => import('../compose/ComposePane').then((m) => ({ default: m.ComposePane })));

// Each opening of compose is its own pane (a new message after a reply starts empty).
const composeKeys = new WeakMap<object, number>();
let nextComposeKey = 1;
function composeKey(compose: object): number {
  let key = composeKeys.get(compose);
  if (key === undefined) {
    key = nextComposeKey++;
    composeKeys.set(compose, key);
  }
  return key;
}

function describe(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function browserDeps(): MailDeps {
  return {
    api,
    location: {
      path: () => window.location.pathname,
      replace: (path) => window.history.replaceState(null, '', path),
      push: (path) => window.history.pushState(null, '', path),
      load: (path) => navigation.load(path),
    },
    now: () => Date.now(),
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    log: (text, error) =>
      console.error(error === undefined ? `velmora: ${text}` : `velmora: ${text}: ${describe(error)}`),
  };
}

function capitalized(name: string): string {
  return name.toUpperCase() === 'INBOX' ? 'Inbox' : name.charAt(0).toUpperCase() + name.slice(1);
}

export function DediController({ deps }: { deps?: MailDeps } = {}) {
  const locale = useLocale();
  const [mail] = useState(() => new MailController(deps ?? browserDeps()));
  const [actions] = useState(() => new MailActions(mail, api, deps ?? browserDeps()));
  const state = useSyncExternalStore(mail.subscribe, mail.getState, mail.getState);
  const minutes = useCheckIntervalMinutes();

  // Start-up figures split the page's part at these marks: the mail view in the document, then painted.
  useLayoutEffect(() => {
    performance.mark('velmora:mail-committed');
  }, []);

  useEffect(() => mail.start(), [mail]);

  // The outbox sends for every mailbox while the program runs; a confirmed message of the mailbox
  // shown refreshes its lists. A sign of the service (the watcher's fresh data, the network, the
  // window's focus) lets waiting messages try again at once.
  const [outboxOpen, setOutboxOpen] = useState(false);
  useEffect(() => {
    void outbox.start();
    // A mailbox signed in again lets what waited for it go.
    outbox.reschedule();
    const stopSent = outbox.onSent((sent) => {
      if (sent.accountId === activeAccountId()) refreshAfterSent(mail, sent.removedDraftId);
    });
    const retry = () => outbox.retryNow();
    window.addEventListener(pageEvents.accountsUpdated, retry);
    window.addEventListener(pageEvents.newDedi, retry);
    window.addEventListener('online', retry);
    window.addEventListener('focus', retry);
    return () => {
      stopSent();
      window.removeEventListener(pageEvents.accountsUpdated, retry);
      window.removeEventListener(pageEvents.newDedi, retry);
      window.removeEventListener('online', retry);
      window.removeEventListener('focus', retry);
    };
  }, [mail]);

  // One message at a time: opening compose while one is open shows that one instead of dropping it.
  const openNewMessage = () => {
    if (mail.state.compose === null) mail.openCompose('new');
    else if (mail.state.view !== 'dedi') mail.backToMail();
  };
  // A message taken back from the outbox opens in the mailbox it was written from.
  const reopen = async (restored: RestoredPrefill, from: { accountId: string; accountEmail: string }) => {
    try {
      if (from.accountId !== activeAccountId()) await mail.switchAccount(from.accountEmail);
    } catch (error) {
      console.error(`velmora: could not switch to the mailbox of a message taken back: ${String(error)}`);
      return;
    }
    mail.openCompose(restored.restoredUnsent.mode, restored);
  };

  // Labels created or deleted in the settings show in the sidebar without waiting for a reload.
  useEffect(() => onLabelsAnnounced((labels) => mail.showLabels(labels)), [mail]);

  // The cached inbox is on screen: the mark start-up figures are measured to.
  useEffect(() => {
    if (state.view !== 'dedi' || state.listLoading) return;
    if (performance.getEntriesByName(INBOX_PAINTED_MARK).length > 0) return;
    requestAnimationFrame(() => {
      if (performance.getEntriesByName(INBOX_PAINTED_MARK).length === 0) performance.mark(INBOX_PAINTED_MARK);
      prefetchReadingPane();
    });
  }, [state.view, state.listLoading]);

  useEffect(() => {
    const onPop = () => mail.onHistory(window.location.pathname);
    // The watcher wiring asks the native watcher for a check on the same focus: once is enough.
    const onFocus = () => mail.refreshTick();
    const onVisible = () => {
      if (document.visibilityState === 'visible') mail.refreshTick();
    };
    const onNewMail = (event: Event) => {
      mail.refreshTick(true);
      announceNewMail((event as CustomEvent<unknown>).detail);
    };
    const onAccounts = () => mail.rereadAccounts();
    const onOpen = (event: Event) => {
      const detail = (event as CustomEvent<unknown>).detail;
      if (detail && typeof detail === 'object') mail.openFromEvent(detail as Record<string, unknown>);
    };
    window.addEventListener('popstate', onPop);
    window.addEventListener('focus', onFocus);
    document.addEventListener('visibilitychange', onVisible);
    window.addEventListener(pageEvents.newDedi, onNewMail);
    window.addEventListener(pageEvents.accountsUpdated, onAccounts);
    window.addEventListener(pageEvents.openDedi, onOpen);
    // From the window's own menu and its F1 key; already there, nothing changes.
    const onHelp = () => {
      if (mail.state.view !== 'help') mail.openHelp();
    };
    const onSettings = () => {
      if (mail.state.view !== 'settings') mail.openSettings('profile');
    };
    window.addEventListener(pageEvents.openHelp, onHelp);
    window.addEventListener(pageEvents.openSettings, onSettings);
    return () => {
      window.removeEventListener(pageEvents.openHelp, onHelp);
      window.removeEventListener(pageEvents.openSettings, onSettings);
      window.removeEventListener('popstate', onPop);
      window.removeEventListener('focus', onFocus);
      document.removeEventListener('visibilitychange', onVisible);
      window.removeEventListener(pageEvents.newDedi, onNewMail);
      window.removeEventListener(pageEvents.accountsUpdated, onAccounts);
      window.removeEventListener(pageEvents.openDedi, onOpen);
    };
  }, [mail]);

  useEffect(() => {
    const timer = window.setInterval(() => mail.refreshTick(true), minutes * 60_000);
    return () => window.clearInterval(timer);
  }, [mail, minutes]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const s = mail.state;
      const open = s.openMessage && !('error' in s.openMessage) ? (s.openMessage as Message) : null;
      const action = shortcutFor(event, {
        view: s.view,
        composeOpen: s.compose !== null,
        messageSelected: s.selectedUid !== null,
        messageOpen: open !== null,
      });
      if (action === null) return;
      // While a message is being written (shown or not), no key may drop it for another view.
      if (s.compose !== null) return;
      if (action === 'close') {
        event.preventDefault();
        mail.closeMessage();
      } else if (action === 'compose') mail.openCompose('new');
      else if (action === 'reply' && open) mail.openCompose('reply', open);
      else if (action === 'forward' && open) mail.openCompose('forward', open);
      else if (action === 'delete' && s.selectedUid !== null) actions.delete(s.selectedUid);
      else if (action === 'toggle-read' && s.selectedUid !== null) {
        void actions.markRead(s.selectedUid, open ? !open.isRead : true);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [mail, actions]);

  const label = isLabelKey(state.currentFolder)
    ? (state.labels.find((l) => `${LABEL_PREFIX}${l.id}` === state.currentFolder) ?? null)
    : null;

  // The title follows the folder, the tree, compose and the language; settings and help keep the last one.
  useEffect(() => {
    if (state.view !== 'dedi') return;
    document.title = windowTitle({
      composeMode: state.compose?.mode ?? null,
      currentFolder: state.currentFolder,
      folders: state.folders,
      labelName: label?.name ?? null,
    });
  }, [state.view, state.compose, state.currentFolder, state.folders, label, locale]);

  const accounts = useMemo(() => {
    const live = inboxUnreadOf(state.folders);
    return state.accounts.map((account) => (account.active ? { ...account, unreadCount: live } : account));
  }, [state.accounts, state.folders]);

  const folderRecord = findFolder(state.folders, state.currentFolder);
  const folderName = label
    ? label.name
    : folderRecord?.displayName || capitalized(state.currentFolder === FAVORITES ? 'Favorites' : state.currentFolder);
  const isDrafts = mail.isDrafts();
  const confirmation = state.confirmation
    ? confirmationTexts(state.confirmation.kind, state.confirmation.count ?? state.selectedUids.size)
    : null;
  const open = state.openMessage && !('error' in state.openMessage) ? (state.openMessage as Message) : null;

  // The message being written stays while Settings or Help is in front, hidden, with all it holds.
  const compose = state.compose ? (
    <Suspense
      fallback={
        <div className="reading-pane reading-pane--state" hidden={state.view !== 'dedi'}>
          <Spinner size="md" />
        </div>
      }
    >
      <ComposePane
        key={composeKey(state.compose)}
        mode={state.compose.mode}
        prefill={state.compose.prefill}
        folder={state.currentFolder}
        user={state.user ? { email: state.user.email } : null}
        hidden={state.view !== 'dedi'}
        onDone={() => mail.discardCompose()}
        onDiscard={() => mail.discardCompose()}
      />
    </Suspense>
  ) : null;

  let main;
  if (state.view === 'settings') {
    main = (
      <LazySettingsPane
        user={state.user as User | null}
        folders={state.folders}
        activeTab={state.settingsTab}
        onTabChange={(key) => mail.changeSettingsTab(key)}
        onClose={() => mail.backToMail()}
        onSave={(user) => mail.saveUser(user)}
      />
    );
  } else if (state.view === 'help') {
    main = (
      <LazyHelpCenter
        user={state.user}
        onClose={() => mail.backToMail()}
        onCompose={openNewMessage}
        onOpenSettings={(tab) => mail.openSettings(tab)}
        onOpenAbout={openAbout}
      />
    );
  } else if (state.compose) {
    main = null;
  } else {
    const selectedIndex =
      state.selectedUid === null
        ? -1
        : state.messages.findIndex(
            (m) =>
              m.uid === state.selectedUid &&
              (state.selectedFolder === null || rowFolder(m, state.currentFolder) === state.selectedFolder),
          );
    main = (
      <LazyReadingPane
        message={state.openMessage}
        loading={state.messageLoading}
        folder={state.currentFolder}
        user={state.user ? { email: state.user.email, warnExternalEmail: state.user.warnExternalEmail ?? false } : null}
        folders={state.folders}
        labels={state.labels}
        total={state.total}
        selectedIndex={selectedIndex}
        threadMessages={state.threadMessages}
        onDelete={(uid) => actions.delete(uid)}
        onMove={(uid, target) => void actions.move(uid, target)}
        onMarkSpam={(uid) => actions.markSpam(uid)}
        onNotSpam={(uid) => actions.notSpam(uid)}
        onMarkRead={(uid, read) => void actions.markRead(uid, read)}
        onBlockSender={(address) => actions.blockSender(address)}
        onToggleStar={(uid) => void actions.toggleStar(uid)}
        onReply={() => open && mail.openCompose('reply', open)}
        onReplyAll={() => open && mail.openCompose('reply_all', open)}
        onForward={() => open && mail.openCompose('forward', open)}
        onLabelsChanged={() => {
          if (isLabelKey(state.currentFolder)) void mail.loadList({ silent: true });
        }}
        onNavigate={(direction) => {
          const next = state.messages[selectedIndex + (direction === 'next' ? 1 : -1)];
          if (selectedIndex >= 0 && next) void mail.openMessage(next.uid, next.folder || state.currentFolder);
        }}
      />
    );
  }

  // Which panel may give way when the window has no room for all (see mail.css).
  const shellClass =
    state.view !== 'dedi'
      ? 'app-shell is-away'
      : state.openMessage || state.compose
        ? 'app-shell is-reading'
        : 'app-shell';
  return (
    <div className={shellClass} lang={currentLocale()}>
      <AppSidebar
        folders={state.folders}
        labels={state.labels}
        currentFolder={state.view === 'dedi' ? state.currentFolder : null}
        user={state.user}
        quota={state.quota}
        accounts={accounts}
        activeView={state.view}
        onSelectFolder={(name: string) => mail.selectFolder(name)}
        onCompose={openNewMessage}
        onOpenHelp={() => mail.openHelp()}
        onOpenSettings={() => mail.openSettings('profile')}
        onOpenCleanup={() => mail.setCleanupOpen(true)}
        onSwitchAccount={(email: string) => mail.switchAccount(email)}
        onRemoveAccount={(email: string) => mail.removeAccount(email)}
        footerNote={<TokenStoreNote />}
        folderExtras={<OutboxFolderItem onOpen={() => setOutboxOpen(true)} />}
      />
      <OutboxDialog open={outboxOpen} onClose={() => setOutboxOpen(false)} onEdit={(r, from) => void reopen(r, from)} />
      <SendingBar onUndo={(r, from) => void reopen(r, from)} onOpenOutbox={() => setOutboxOpen(true)} />
      <FreeUpSpaceDialog
        open={state.cleanupOpen}
        quota={state.quota}
        onClose={() => mail.setCleanupOpen(false)}
        onDeleted={() => mail.afterCleanup()}
      />
      <ConfirmModal
        open={confirmation !== null}
        title={confirmation?.title ?? ''}
        message={confirmation?.message ?? ''}
        confirmLabel={confirmation?.confirmLabel ?? ''}
        variant={confirmation?.variant ?? 'danger'}
        busy={state.confirmationBusy}
        onConfirm={() => void actions.confirm()}
        onCancel={() => actions.cancelConfirmation()}
      />
      {state.view === 'dedi' ? (
        <MessageList
          messages={state.messages}
          selectedUid={state.selectedUid}
          selectedFolder={state.selectedFolder}
          loading={state.listLoading}
          loadFailed={state.loadFailed}
          pageFailed={state.pageFailed}
          folderName={folderName}
          page={state.page}
          totalPages={state.totalPages}
          total={state.total}
          unreadCount={state.unreadCount}
          searchQuery={state.searchText}
          activeFilter={state.filter}
          selectedUids={state.selectedUids}
          folders={state.folders}
          currentFolder={state.currentFolder}
          refreshing={state.refreshing}
          showReadFilters={!isDrafts}
          showRecipients={isDrafts || mail.isSent()}
          isDraftsFolder={isDrafts}
          onSelect={(uid: number, folder: string) => void mail.openMessage(uid, folder)}
          onPageChange={(page: number) => mail.setPage(page)}
          onSearch={(text: string) => void mail.search(text)}
          onFilterChange={(filter: 'all' | 'unread') => mail.setFilter(filter)}
          onSelectedUidsChange={(selection: ReadonlySet<number>) => mail.setSelectedUids(selection)}
          onBulkDelete={() => actions.bulkDelete()}
          onBulkSpam={() => actions.bulkSpam()}
          onBulkTrash={() => actions.bulkTrash()}
          onBulkMarkRead={() => void actions.bulkMarkRead(true)}
          onBulkMarkUnread={() => void actions.bulkMarkRead(false)}
          onBulkStar={(flag: boolean) => void actions.bulkStar(flag)}
          onBulkMove={(target: string) => void actions.bulkMove(target)}
          onToggleStar={(uid: number, folder: string) => void actions.toggleStar(uid, folder)}
          onRefresh={() => void mail.refresh()}
          onRetry={() => mail.retryList()}
          onEditDraft={(row: unknown) => mail.openCompose('draft', row)}
        />
      ) : null}
      <main
        className="panel panel--main"
        aria-label={open ? open.subject : folderDisplayName(folderRecord ?? state.currentFolder)}
        data-region="main"
        tabIndex={-1}
      >
        {state.view === 'dedi' ? (
          <RestoreUnsentOffer
            account={activeAccountKey()}
            composeOpen={state.compose !== null}
            onRestore={(message) => mail.openCompose(message.mode, restoredPrefill(message))}
          />
        ) : null}
        {main}
        {compose}
      </main>
    </div>
  );
}
