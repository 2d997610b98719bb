import { describe, expect, it, vi } from 'vitest';
import { ADA, BASE, GRACE, LINUS, everythingStored, fixture, recordOf, settle, signedIn } from '../testing/session';
import type { Folder } from '../../../types/dedi';
import { defaultApiBaseUrl } from '../core/config';
import {
  ACCOUNTS_KEY,
  ACTIVE_ACCOUNT_KEY,
  DEVICE_ID_KEY,
  LEGACY_ACCOUNT_KEY,
  LEGACY_TOKEN_KEY,
  accountBaseUrl,
  accountToken,
  activateAccount,
  activateAccountByEmail,
  activeAccountId,
  clearAllSessions,
  getAccount,
  getDeviceId,
  listAccounts,
  removeAccount,
  removeAccountByEmail,
  signedInAccounts,
  storeSession,
  summaryUnreadCount,
} from './accounts';
import { loadTokenVault, resetTokenVaultForTests, tokensSaved } from './tokenVault';
import { FakeShell } from '../shell/fakeShell';

const ids = () => listAccounts().map((a) => a.accountId);

describe('the earlier single-account format', () => {
  it.each([
    [
      'both keys and no current list: the account, its token and it as active',
      { accountId: 'old', email: 'old@corvane.test', displayName: 'Old' },
      null,
      ['old'],
      'tok-old',
    ],
    ['a record without email is discarded', { accountId: 'old' }, null, [], null],
    ['a record that is not JSON is discarded', '{broken', null, [], null],
    [
      'with the current list present the earlier keys are simply deleted',
      { accountId: 'old', email: 'o@x' },
      [recordOf(ADA)],
      ['acc-ada'],
      null,
    ],
  ])('%s', async (_what, legacyAccount, currentList, expectedIds, expectedToken) => {
    const shell = new FakeShell().install();
    window.localStorage.setItem(LEGACY_TOKEN_KEY, 'tok-old');
    window.localStorage.setItem(
      LEGACY_ACCOUNT_KEY,
      typeof legacyAccount === 'string' ? legacyAccount : JSON.stringify(legacyAccount),
    );
    if (currentList) window.localStorage.setItem(ACCOUNTS_KEY, JSON.stringify(currentList));
    await loadTokenVault();

    expect(ids()).toEqual(expectedIds);
    expect(accountToken('old')).toBe(expectedToken);
    if (expectedToken) expect(activeAccountId()).toBe('old');
    await tokensSaved();
    await settle();
    expect(window.localStorage.getItem(LEGACY_TOKEN_KEY)).toBeNull();
    expect(window.localStorage.getItem(LEGACY_ACCOUNT_KEY)).toBeNull();
    if (expectedToken) expect(shell.secrets.get('tokens')).toBe('{"old":"tok-old"}');
    expect(everythingStored()).not.toContain('tok-old');
  });

  it('keeps the clear-text token until the protected store has it, and takes it again at the next start', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const shell = new FakeShell().install();
    shell.secretSetFailure = 'could not write to the Secret Service: prompt dismissed';
    window.localStorage.setItem(LEGACY_TOKEN_KEY, 'tok-old');
    window.localStorage.setItem(LEGACY_ACCOUNT_KEY, JSON.stringify({ accountId: 'old', email: 'old@corvane.test' }));
    await loadTokenVault();
    expect(ids()).toEqual(['old']);
    expect(accountToken('old')).toBe('tok-old');
    await expect(tokensSaved()).rejects.toThrow('prompt dismissed');
    await settle();
    expect(ids()).toEqual(['old']);
    expect(window.localStorage.getItem(LEGACY_TOKEN_KEY)).toBe('tok-old');
    expect(shell.secrets.has('tokens')).toBe(false);

    // The next start: the list is there, the store has no token for it, and now accepts writes.
    resetTokenVaultForTests();
    shell.secretSetFailure = null;
    await loadTokenVault();
    expect(accountToken('old')).toBe('tok-old');
    await tokensSaved();
    await settle();
    expect(shell.secrets.get('tokens')).toBe('{"old":"tok-old"}');
    expect(window.localStorage.getItem(LEGACY_TOKEN_KEY)).toBeNull();
    expect(window.localStorage.getItem(LEGACY_ACCOUNT_KEY)).toBeNull();
    expect(log.mock.calls.flat().join('\n')).not.toContain('tok-old');
    log.mockRestore();
  });

  it('with the store holding another token for the listed account, the earlier keys just go', async () => {
    const shell = new FakeShell().install();
    shell.secrets.set('tokens', '{"old":"tok-newer"}');
    window.localStorage.setItem(ACCOUNTS_KEY, JSON.stringify([{ accountId: 'old', email: 'old@corvane.test' }]));
    window.localStorage.setItem(LEGACY_TOKEN_KEY, 'tok-old');
    window.localStorage.setItem(LEGACY_ACCOUNT_KEY, JSON.stringify({ accountId: 'old', email: 'old@corvane.test' }));
    await loadTokenVault();
    expect(accountToken('old')).toBe('tok-newer');
    expect(window.localStorage.getItem(LEGACY_TOKEN_KEY)).toBeNull();
    expect(window.localStorage.getItem(LEGACY_ACCOUNT_KEY)).toBeNull();
    expect(shell.commandCalls('secret_store_set')).toEqual([]);
  });

  it('leaves a lone earlier key alone until everything is signed out', async () => {
    new FakeShell().install();
    await loadTokenVault();
    window.localStorage.setItem(LEGACY_TOKEN_KEY, 'tok-old');
    expect(listAccounts()).toEqual([]);
    expect(window.localStorage.getItem(LEGACY_TOKEN_KEY)).toBe('tok-old');
    clearAllSessions();
    expect(window.localStorage.getItem(LEGACY_TOKEN_KEY)).toBeNull();
  });
});

describe('the account store', () => {
  it('reads an unreadable or non-list value as an empty list', async () => {
    await signedIn();
    for (const stored of ['{oops', '{"accountId":"a"}', '42']) {
      window.localStorage.setItem(ACCOUNTS_KEY, stored);
      expect(listAccounts()).toEqual([]);
    }
  });

  it.each([
    ['names a listed account', 'acc-grace', 'acc-grace'],
    ['names no listed account: the first', 'acc-gone', 'acc-ada'],
  ])('a stored active id that %s', async (_what, stored, expected) => {
    await signedIn(ADA, GRACE);
    window.localStorage.setItem(ACTIVE_ACCOUNT_KEY, stored);
    expect(activeAccountId()).toBe(expected);
    expect(window.localStorage.getItem(ACTIVE_ACCOUNT_KEY)).toBe(stored);
  });

  it('has no active account with an empty list', async () => {
    await signedIn();
    window.localStorage.setItem(ACTIVE_ACCOUNT_KEY, 'acc-ada');
    expect(activeAccountId()).toBeNull();
    expect(getAccount()).toBeNull();
    expect(accountBaseUrl()).toBe(defaultApiBaseUrl);
  });

  it('signing in again moves the account to the end and replaces its token', async () => {
    const shell = await signedIn(ADA, GRACE);
    storeSession('tok-ada-2', recordOf(ADA));
    await tokensSaved();
    expect(ids()).toEqual(['acc-grace', 'acc-ada']);
    expect(accountToken('acc-ada')).toBe('tok-ada-2');
    expect(activeAccountId()).toBe('acc-ada');
    expect(JSON.parse(shell.secrets.get('tokens') ?? '{}')).toEqual({
      'acc-ada': 'tok-ada-2',
      'acc-grace': 'tok-grace',
    });
    expect(everythingStored()).not.toContain('tok-');
  });

  it('keeps extra fields of the account record and gives each account its base URL', async () => {
    await signedIn(ADA, LINUS);
    storeSession('tok-x', { ...recordOf(GRACE), apiBaseUrl: 'https://x.test/', plan: 'pro' });
    expect(getAccount('acc-grace')?.plan).toBe('pro');
    expect(accountBaseUrl('acc-grace')).toBe('https://x.test');
    expect(accountBaseUrl('acc-linus')).toBe(LINUS.apiBaseUrl);
    expect(accountBaseUrl('acc-ada')).toBe(BASE);
    storeSession('tok-y', { accountId: 'no-base', email: 'n@x' });
    expect(accountBaseUrl('no-base')).toBe(defaultApiBaseUrl);
  });

  it.each([
    ['different letter case and spaces', '  GRACE@Corvane.TEST ', true, 'acc-grace'],
    ['an address that is not listed', 'nobody@corvane.test', false, 'acc-ada'],
  ])('activating by address with %s', async (_what, email, switched, active) => {
    await signedIn(GRACE, ADA);
    expect(activateAccountByEmail(email)).toBe(switched);
    expect(activeAccountId()).toBe(active);
  });

  it('never activates a listed account without a token', async () => {
    await signedIn(ADA);
    window.localStorage.setItem(ACCOUNTS_KEY, JSON.stringify([recordOf(ADA), recordOf(GRACE)]));
    expect(activateAccount('acc-grace')).toBe(false);
    expect(signedInAccounts().map((s) => s.account.accountId)).toEqual(['acc-ada']);
  });

  it.each([
    [
      'the active one of three: the first remaining becomes active',
      'acc-linus',
      ['acc-ada', 'acc-grace'],
      'acc-ada',
      false,
      'ada@corvane.test',
    ],
    [
      'a non-active one: the active one stays',
      'acc-grace',
      ['acc-ada', 'acc-linus'],
      'acc-linus',
      false,
      'linus@corvane.test',
    ],
  ])('removing %s', async (_what, removed, left, active, loggedOut, activeEmail) => {
    await signedIn(ADA, GRACE, LINUS);
    expect(removeAccount(removed)).toEqual({ loggedOut, activeEmail });
    expect(ids()).toEqual(left);
    expect(activeAccountId()).toBe(active);
    expect(accountToken(removed)).toBeNull();
  });

  it('removing the last account signs out and deletes the active id', async () => {
    const shell = await signedIn(ADA);
    expect(removeAccount('acc-ada')).toEqual({ loggedOut: true, activeEmail: null });
    expect(window.localStorage.getItem(ACTIVE_ACCOUNT_KEY)).toBeNull();
    await tokensSaved();
    expect(shell.secrets.has('tokens')).toBe(false);
  });

  it('removing an address that is not listed changes nothing', async () => {
    await signedIn(ADA, GRACE);
    expect(removeAccountByEmail('nobody@corvane.test')).toEqual({
      loggedOut: false,
      activeEmail: 'grace@corvane.test',
    });
    expect(ids()).toEqual(['acc-ada', 'acc-grace']);
  });

  it('signing out of everything keeps the device identifier', async () => {
    const shell = await signedIn(ADA, GRACE);
    const device = getDeviceId();
    clearAllSessions();
    await tokensSaved();
    expect(listAccounts()).toEqual([]);
    expect(window.localStorage.getItem(DEVICE_ID_KEY)).toBe(device);
    expect(shell.secrets.has('tokens')).toBe(false);
  });

  it('makes the device identifier once, in its documented form', async () => {
    const id = getDeviceId();
    expect(id).toMatch(/^velmora-desktop-[0-9a-z]+-[0-9a-z]{1,10}$/);
    expect(getDeviceId()).toBe(id);
  });

  it('a full storage fails the sign-in write loudly', async () => {
    await signedIn();
    const original = Storage.prototype.setItem;
    Storage.prototype.setItem = function () {
      throw new DOMException('full', 'QuotaExceededError');
    };
    try {
      expect(() => storeSession('tok', recordOf(ADA))).toThrow('full');
    } finally {
      Storage.prototype.setItem = original;
    }
  });
});

describe('the unread count of an account summary', () => {
  const folder = (name: string, unreadCount: unknown, children: unknown[] = [], role?: string) => ({
    name,
    displayName: name,
    unreadCount,
    children,
    ...(role ? { role } : {}),
  });
  it.each([
    ['an inbox nested below another folder', fixture<Folder[]>('folders.json'), 7],
    [
      'an inbox with 0 lets a later inbox-like folder through',
      [folder('INBOX', 0), folder('Other', 5, [], 'inbox')],
      5,
    ],
    ['a negative or missing count is 0', [folder('inbox', -3), folder('Mail', 2)], 0],
    ['no inbox at all', [folder('Sent', 4)], 0],
    ['no folders', null, 0],
  ])('%s', (_what, folders, expected) => {
    expect(summaryUnreadCount(folders as Folder[] | null)).toBe(expected);
  });
});
