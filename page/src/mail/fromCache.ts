// The whole state of the mail view as the persistent cache has it: at start-up and after switching
// to another account, the one place that reads the cache into the view. What the cache cannot say
// (the folder shown, the view, an open compose) comes from the caller.
import type { AccountSummary } from '../api/api';
import type { HydratedCache } from '../api/cache';
import { mergeStandardFolders, standardFolders } from '../core/folders';
import type { MailView, SettingsTab } from '../core/routes';
import { shownPage, type StoredPages } from './storedPages';
import type { ComposeState, MailState, MailUser } from './store';

export interface Entry {
  folder: string;
  view: MailView;
  settingsTab: SettingsTab;
  compose: ComposeState | null;
  pendingUuid: string | null;
  // The account switched to; null at start, when the cache's user is the user.
  email: string | null;
}

export interface CacheSource {
  hydratePersistentCache(): HydratedCache | null;
  peekWebmailAccounts(): AccountSummary[];
}

function userOf(
  cached: HydratedCache | null,
  accounts: readonly AccountSummary[],
  email: string | null,
): MailUser | null {
  const stored = (cached?.user as MailUser | null | undefined) ?? null;
  if (email === null) return stored;
  // Before the cache knows the user, the account's summary names it.
  const summary = accounts.find((account) => account.email.toLowerCase() === email.toLowerCase());
  const base: MailUser = summary ? { email: summary.email, name: summary.name, photo: summary.photo } : { email };
  return { ...base, ...(stored ?? {}) };
}

// Reads the cache, fills the stored pages from it and returns the state to show.
export function stateFromCache(source: CacheSource, pages: StoredPages, entry: Entry): MailState {
  const cached = source.hydratePersistentCache();
  pages.reset(cached?.lists);
  const accounts = source.peekWebmailAccounts();
  return {
    folders: cached && cached.folders.length > 0 ? mergeStandardFolders(cached.folders) : standardFolders(),
    labels: cached?.labels ?? [],
    currentFolder: entry.folder,
    filter: 'all',
    page: 1,
    ...shownPage(pages.get(entry.folder, 'all')),
    pageFailed: false,
    selectedUid: null,
    selectedFolder: null,
    openMessage: null,
    messageLoading: false,
    threadMessages: null,
    pendingUuid: entry.pendingUuid,
    compose: entry.compose,
    view: entry.view,
    settingsTab: entry.settingsTab,
    searchText: '',
    selectedUids: new Set(),
    refreshing: false,
    user: userOf(cached, accounts, entry.email),
    accounts,
    quota: cached?.quota ?? null,
    cleanupOpen: false,
    confirmation: null,
    confirmationBusy: false,
  };
}
