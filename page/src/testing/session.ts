// Unit-test helpers: a fake shell with signed-in accounts, and fixture files.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { storeSession, type AccountRecord } from '../session/accounts';
import { loadTokenVault, tokensSaved } from '../session/tokenVault';
import { FakeShell } from '../shell/fakeShell';

export const BASE = 'https://mail.example.test';
export const OTHER_BASE = 'https://north.example.test';

export interface TestAccount {
  accountId: string;
  email: string;
  token: string;
  apiBaseUrl?: string;
  displayName?: string;
}

export const ADA: TestAccount = {
  accountId: 'acc-ada',
  email: 'ada@corvane.test',
  token: 'tok-ada',
  displayName: 'Ada',
};
export const GRACE: TestAccount = { accountId: 'acc-grace', email: 'grace@corvane.test', token: 'tok-grace' };
export const LINUS: TestAccount = {
  accountId: 'acc-linus',
  email: 'linus@corvane.test',
  token: 'tok-linus',
  apiBaseUrl: OTHER_BASE,
};

export function recordOf(account: TestAccount): AccountRecord {
  return {
    accountId: account.accountId,
    email: account.email,
    ...(account.displayName !== undefined ? { displayName: account.displayName } : {}),
    apiBaseUrl: account.apiBaseUrl ?? BASE,
  };
}

// A fake shell whose accounts are signed in in the given order (the last is active).
export async function signedIn(...accounts: TestAccount[]): Promise<FakeShell> {
  const shell = new FakeShell().install();
  await loadTokenVault();
  for (const account of accounts) storeSession(account.token, recordOf(account));
  await tokensSaved();
  return shell;
}

export function fixture<T = unknown>(name: string): T {
  // Tests run from the page's folder.
  return JSON.parse(readFileSync(join(process.cwd(), 'fixtures', name), 'utf8')) as T;
}

// Lets every pending promise callback run.
export async function settle(): Promise<void> {
  for (let i = 0; i < 20; i++) await Promise.resolve();
  await new Promise((resolve) => setTimeout(resolve, 0));
}

// Every value in web storage, for checks that a secret never lands there.
export function everythingStored(): string {
  const parts: string[] = [document.cookie];
  for (const storage of [window.localStorage, window.sessionStorage]) {
    for (let i = 0; i < storage.length; i++) {
      const key = storage.key(i);
      if (key !== null) parts.push(key, storage.getItem(key) ?? '');
    }
  }
  return parts.join('\n');
}
