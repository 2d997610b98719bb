// The members that reach past the service client: the account list as screens show it, switching
// and removing accounts (and everything kept for a removed one), the folder read that reports the
// inbox's unread count, and the desktop badge.
import type { Folder } from '../../../types/dedi';
import { tk, translate } from '../core/locale';
import { pageEvents, sendPageEvent } from '../core/pageEvents';
import {
  accountBaseUrl,
  accountToken,
  activateAccountByEmail,
  activeAccountId,
  findAccountByEmail,
  listAccounts,
  removeAccount,
  removeAccountByEmail,
  summaryUnreadCount,
  type RemovalResult,
} from '../session/accounts';
import { forgetAccountData, forgetAllAccountData } from '../session/accountData';
import { signOutToken } from '../session/signOut';
import { tokenVaultSettled } from '../session/tokenVault';
import {
  inboxUnreadOf,
  claimUnread,
  clearAllUnread,
  configureWatcher,
  observeUnread,
  pollNow,
  refreshUnreadFromCaches,
  withdrawUnread,
} from '../watcher/unread';
import { cachedFolders, cachedUser, clearAccountCache, clearAllDediCaches } from './cache';
import { mailApi } from './mail';
import { cancelAccountGets, cancelPendingGets } from './request';

export const NOT_SIGNED_IN_HERE = tk('That mailbox is not signed in on this app.');
// The desktop build sends no form tokens; the value is fixed.
const DESKTOP_CSRF_TOKEN = 'wuwayyx-wlnbe';

export interface AccountSummary {
  email: string;
  accountId: string;
  active: boolean;
  photo: string;
  name: string;
  unreadCount: number;
}

function peekWebmailAccounts(): AccountSummary[] {
  const active = activeAccountId();
  return listAccounts().map((account) => {
    const user = cachedUser(account.accountId);
    const displayName = typeof account.displayName === 'string' ? account.displayName : '';
    return {
      email: account.email,
      accountId: account.accountId,
      active: account.accountId === active,
      photo: user?.photo || '',
      name: user?.name || displayName || '',
      unreadCount: summaryUnreadCount(cachedFolders(account.accountId)),
    };
  });
}

function switchWebmailAccountLocal(email: string): boolean {
  cancelPendingGets();
  return activateAccountByEmail(email);
}

async function switchWebmailAccount(email: string): Promise<{ success: true; activeEmail: string }> {
  if (!activateAccountByEmail(email)) throw new Error(translate(NOT_SIGNED_IN_HERE));
  return { success: true, activeEmail: email };
}

async function removeWebmailAccount(email: string): Promise<{ success: true } & RemovalResult> {
  // Its token is needed to end its session on the service.
  await tokenVaultSettled();
  const account = findAccountByEmail(email);
  const token = account ? accountToken(account.accountId) : null;
  const baseUrl = account ? accountBaseUrl(account.accountId) : accountBaseUrl();
  if (account) {
    // Its answers on their way are dropped: nothing of it is written back after the removal.
    cancelAccountGets(account.accountId);
    clearAccountCache(account.accountId);
    forgetAccountData(account.accountId);
    withdrawUnread(account.accountId);
  }
  const result = account ? removeAccount(account.accountId) : removeAccountByEmail(email);
  if (token) void signOutToken(token, baseUrl);
  configureWatcher();
  if (listAccounts().length === 0) {
    clearAllDediCaches();
    forgetAllAccountData();
    clearAllUnread();
    sendPageEvent(pageEvents.authLost);
  } else {
    refreshUnreadFromCaches();
  }
  return { success: true, ...result };
}

export const accountsApi = {
  // The folder tree, and the inbox's unread count reported for the account it was asked for.
  async getFolders(): Promise<Folder[] | null> {
    const accountId = activeAccountId();
    const folders = await mailApi.fetchFolders();
    if (folders && accountId) observeUnread(accountId, inboxUnreadOf(folders));
    return folders;
  },

  peekWebmailAccounts,
  async getWebmailAccounts(): Promise<{ accounts: AccountSummary[]; csrfToken: string }> {
    return { accounts: peekWebmailAccounts(), csrfToken: DESKTOP_CSRF_TOKEN };
  },
  switchWebmailAccountLocal,
  switchWebmailAccount,
  removeWebmailAccount,

  // The desktop badge.
  syncDesktopBadge(folders: Folder[]): void {
    const accountId = activeAccountId();
    if (accountId) claimUnread(accountId, inboxUnreadOf(folders));
  },
  refreshDesktopBadgeFromCaches(): void {
    refreshUnreadFromCaches();
  },
  clearDesktopBadge(): void {
    clearAllUnread();
  },
  requestDesktopPoll(): void {
    pollNow();
  },
};
