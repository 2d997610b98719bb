// The signed-in mailboxes: the account list and the active account in the web view's storage,
// their tokens in the protected store (tokenVault). Operations are synchronous read-modify-write
// cycles on the page's one thread. Reads never throw; writes of the list and the active id are not
// guarded, so a full storage fails the caller (sign-in then shows the storage error).
import type { AuthAccount, Folder } from '../../../types/dedi';
import { defaultApiBaseUrl } from '../core/config';
import { readLocal, removeLocal, writeLocal } from '../core/storage';
import {
  CLEAR_TEXT_TOKENS_KEY,
  clearTokens,
  deleteToken,
  isTokenStoreRead,
  isTokenVaultReading,
  setToken,
  tokenFor,
  tokensSaved,
} from './tokenVault';

export const ACCOUNTS_KEY = 'velmora.desktop.accounts.v2';
export const ACTIVE_ACCOUNT_KEY = 'velmora.desktop.activeAccountId';
export const DEVICE_ID_KEY = 'velmora.desktop.deviceId';
// The earlier single-account format: read only to move it into the current one.
export const LEGACY_TOKEN_KEY = 'velmora.desktop.token';
export const LEGACY_ACCOUNT_KEY = 'velmora.desktop.account';

// One signed-in mailbox as sign-in gave it, plus the base URL that answered the sign-in. Any
// further fields of the service's account object are kept as received.
export interface AccountRecord extends Partial<Omit<AuthAccount, 'accountId' | 'email'>> {
  accountId: string;
  email: string;
  apiBaseUrl?: string;
  [field: string]: unknown;
}

export interface RemovalResult {
  loggedOut: boolean;
  activeEmail: string | null;
}

function isAccountRecord(value: unknown): value is AccountRecord {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return false;
  const r = value as Record<string, unknown>;
  return typeof r.accountId === 'string' && typeof r.email === 'string';
}

function normaliseEmail(email: string): string {
  return email.trim().toLowerCase();
}

function removeLegacyKeys(): void {
  removeLocal(LEGACY_TOKEN_KEY);
  removeLocal(LEGACY_ACCOUNT_KEY);
}

let legacyRemoval: Promise<void> | null = null;

// The earlier keys hold a clear-text token that the protected store now has too: they go once the
// store has confirmed its write. Until then (or when the write fails) they stay, so that the next
// start takes the token again instead of losing it.
function removeLegacyKeysOnceSaved(): void {
  if (legacyRemoval) return;
  legacyRemoval = tokensSaved()
    .then(removeLegacyKeys, () => {
      // The vault has said why; the keys wait for the next start.
    })
    .finally(() => {
      legacyRemoval = null;
    });
}

function parseLegacyRecord(text: string): AccountRecord | null {
  let record: unknown = null;
  try {
    record = JSON.parse(text);
  } catch {
    return null;
  }
  return isAccountRecord(record) && record.accountId !== '' && record.email !== '' ? record : null;
}

// Moves the earlier single-account session into the current format. Acts only when both earlier
// keys are present; a lone one is left until everything is signed out. With the current list
// present the earlier keys are deleted, unless they carry the token of a listed account that the
// protected store lacks (an earlier move whose write never reached the store): it is taken again.
export function migrateLegacySession(): void {
  const token = readLocal(LEGACY_TOKEN_KEY);
  const account = readLocal(LEGACY_ACCOUNT_KEY);
  if (token === null || account === null) return;
  try {
    const record = token !== '' ? parseLegacyRecord(account) : null;
    if (readLocal(ACCOUNTS_KEY) === null) {
      if (record) {
        window.localStorage.setItem(ACCOUNTS_KEY, JSON.stringify([record]));
        setToken(record.accountId, token);
        window.localStorage.setItem(ACTIVE_ACCOUNT_KEY, record.accountId);
        removeLegacyKeysOnceSaved();
        return;
      }
    } else if (record && readList().some((a) => a.accountId === record.accountId)) {
      // The store's map is not known yet: a later read decides.
      if (!isTokenStoreRead()) return;
      const current = tokenFor(record.accountId);
      if (current === null) setToken(record.accountId, token);
      if (current === null || current === token) {
        removeLegacyKeysOnceSaved();
        return;
      }
    }
  } catch (error) {
    console.error(
      `velmora: could not move the earlier session: ${error instanceof Error ? error.message : String(error)}`,
    );
  }
  removeLegacyKeys();
}

function readList(): AccountRecord[] {
  const text = readLocal(ACCOUNTS_KEY);
  if (text === null) return [];
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value.filter(isAccountRecord) : [];
  } catch {
    return [];
  }
}

function writeList(list: readonly AccountRecord[]): void {
  window.localStorage.setItem(ACCOUNTS_KEY, JSON.stringify(list));
}

export function listAccounts(): AccountRecord[] {
  migrateLegacySession();
  return readList();
}

// Whether a key (an accountId, or the address of an account without one) still names a signed-in
// mailbox.
export function isListedAccountKey(account: string): boolean {
  return listAccounts().some((a) => (a.accountId ? a.accountId === account : a.email === account));
}

export function activeAccountId(): string | null {
  const list = listAccounts();
  const stored = readLocal(ACTIVE_ACCOUNT_KEY);
  if (stored !== null && list.some((a) => a.accountId === stored)) return stored;
  return list[0]?.accountId ?? null;
}

export function getAccount(accountId?: string | null): AccountRecord | null {
  const id = accountId ?? activeAccountId();
  if (id === null) return null;
  return listAccounts().find((a) => a.accountId === id) ?? null;
}

export function accountBaseUrl(accountId?: string | null): string {
  const base = getAccount(accountId)?.apiBaseUrl;
  return typeof base === 'string' && base !== '' ? base.replace(/\/$/, '') : defaultApiBaseUrl;
}

export function accountToken(accountId?: string | null): string | null {
  migrateLegacySession();
  const id = accountId ?? activeAccountId();
  return id === null ? null : tokenFor(id);
}

// Whether the mail view is for this page: an account is listed and the active one has its token,
// or may have it still (the token map's read has not answered yet).
export function hasActiveSession(): boolean {
  if (listAccounts().length === 0) return false;
  return accountToken() !== null || isTokenVaultReading();
}

export function signedInAccounts(): { account: AccountRecord; token: string }[] {
  const out: { account: AccountRecord; token: string }[] = [];
  for (const account of listAccounts()) {
    const token = tokenFor(account.accountId);
    if (token !== null) out.push({ account, token });
  }
  return out;
}

// Adds or replaces the account (it moves to the end of the list), stores its token, makes it active.
export function storeSession(token: string, account: AccountRecord): void {
  const list = listAccounts().filter((a) => a.accountId !== account.accountId);
  list.push(account);
  writeList(list);
  setToken(account.accountId, token);
  window.localStorage.setItem(ACTIVE_ACCOUNT_KEY, account.accountId);
}

// What storing a session of `accountId` changes, kept so that a sign-in that cannot be completed
// leaves the store as it was. Returns the function that puts it back.
export function sessionCheckpoint(accountId: string): () => void {
  migrateLegacySession();
  const list = readLocal(ACCOUNTS_KEY);
  const active = readLocal(ACTIVE_ACCOUNT_KEY);
  const token = tokenFor(accountId);
  return () => {
    if (list === null) removeLocal(ACCOUNTS_KEY);
    else writeLocal(ACCOUNTS_KEY, list);
    if (active === null) removeLocal(ACTIVE_ACCOUNT_KEY);
    else writeLocal(ACTIVE_ACCOUNT_KEY, active);
    if (token === null) deleteToken(accountId);
    else setToken(accountId, token);
  };
}

// While the token map is still being read, a listed account counts: its token may yet come.
export function activateAccount(accountId: string): boolean {
  if (!listAccounts().some((a) => a.accountId === accountId)) return false;
  if (tokenFor(accountId) === null && !isTokenVaultReading()) return false;
  window.localStorage.setItem(ACTIVE_ACCOUNT_KEY, accountId);
  return true;
}

export function findAccountByEmail(email: string): AccountRecord | null {
  const wanted = normaliseEmail(email);
  return listAccounts().find((a) => a.email.toLowerCase() === wanted) ?? null;
}

export function activateAccountByEmail(email: string): boolean {
  const account = findAccountByEmail(email);
  return account !== null && activateAccount(account.accountId);
}

export function removeAccount(accountId: string): RemovalResult {
  const wasActive = readLocal(ACTIVE_ACCOUNT_KEY) === accountId;
  const remaining = listAccounts().filter((a) => a.accountId !== accountId);
  writeList(remaining);
  deleteToken(accountId);
  if (remaining.length === 0) {
    window.localStorage.removeItem(ACTIVE_ACCOUNT_KEY);
    return { loggedOut: true, activeEmail: null };
  }
  if (wasActive && remaining[0]) window.localStorage.setItem(ACTIVE_ACCOUNT_KEY, remaining[0].accountId);
  return { loggedOut: false, activeEmail: getAccount()?.email ?? null };
}

export function removeAccountByEmail(email: string): RemovalResult {
  const account = findAccountByEmail(email);
  if (account) return removeAccount(account.accountId);
  return { loggedOut: listAccounts().length === 0, activeEmail: getAccount()?.email ?? null };
}

// Signs everything out locally. The device identifier stays.
export function clearAllSessions(): void {
  window.localStorage.removeItem(ACCOUNTS_KEY);
  window.localStorage.removeItem(ACTIVE_ACCOUNT_KEY);
  window.localStorage.removeItem(LEGACY_TOKEN_KEY);
  window.localStorage.removeItem(LEGACY_ACCOUNT_KEY);
  window.localStorage.removeItem(CLEAR_TEXT_TOKENS_KEY);
  clearTokens();
}

// This installation's identifier, made on first need: the time in base 36 and a random part.
export function getDeviceId(): string {
  const stored = readLocal(DEVICE_ID_KEY);
  if (stored) return stored;
  const random = Math.random().toString(36).split('.')[1] ?? '';
  const id = `velmora-desktop-${Date.now().toString(36)}-${random.slice(0, 10)}`;
  writeLocal(DEVICE_ID_KEY, id);
  return id;
}

// The unread count an account summary shows: the first inbox-like folder, depth first, whose
// count is not 0 (a 0 lets the search go on below and after it).
export function summaryUnreadCount(folders: readonly Folder[] | null | undefined): number {
  if (!Array.isArray(folders)) return 0;
  const visit = (list: readonly unknown[]): number => {
    for (const item of list) {
      if (item === null || typeof item !== 'object') continue;
      const folder = item as Partial<Folder>;
      const inboxLike =
        folder.role === 'inbox' || (typeof folder.name === 'string' && folder.name.toUpperCase() === 'INBOX');
      if (inboxLike) {
        const count = typeof folder.unreadCount === 'number' && folder.unreadCount > 0 ? folder.unreadCount : 0;
        if (count > 0) return count;
      }
      if (Array.isArray(folder.children)) {
        const below = visit(folder.children);
        if (below > 0) return below;
      }
    }
    return 0;
  };
  return visit(folders);
}
