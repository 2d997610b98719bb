// The page core against the reference service, in Chromium, through the shell's page script: the
// mail cache filling and surviving a reload, a revoked token, and an account switch while a list
// request is on its way. Storage is inspected after each flow.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { startBrowser, startPageServer, eventually, type Browser, type PageServer } from './support/browser';
import { startService, type Service } from './support/service';
import { ShellShim } from './support/shell';

const ADA = { email: 'ada@corvane.test', password: 'demo-ada-2026' };
const MARGARET = { email: 'margaret@fernhill.test', password: 'demo-margaret-2026' };
const CACHE_PREFIX = 'velmora.desktop.mailcache.v1:';

let server: PageServer;
let service: Service;
let browser: Browser;
let shell: ShellShim;
let page: Page;

beforeAll(async () => {
  [server, service] = await Promise.all([startPageServer(), startService()]);
  shell = new ShellShim([service.baseUrl]);
  browser = await startBrowser((context) => shell.attach(context));
  page = browser.page;
});

afterAll(async () => {
  await browser?.close();
  await Promise.all([server?.stop(), service?.stop()]);
});

beforeEach(async () => {
  await service.call('POST', '/__test/reset');
  shell.secrets.clear();
  await page.goto(`${server.origin}/harness`);
  await page.evaluate(() => {
    window.localStorage.clear();
    window.sessionStorage.clear();
  });
  await openHarness();
});

async function openHarness(path = '/harness'): Promise<void> {
  await page.goto(`${server.origin}${path}`);
  await eventually(() => page.evaluate(() => document.body.dataset.ready !== undefined), 'the harness');
}

// Signs in on the service and stores the session in the page, as sign-in does; returns the token.
async function signIn(who: { email: string; password: string }): Promise<{ token: string; accountId: string }> {
  const session = await service.signIn(who.email, who.password);
  await page.evaluate(
    async ([token, account]) => {
      const h = (window as unknown as { __harness: Harness }).__harness;
      h.accounts.storeSession(token, account);
      await h.tokensSaved();
    },
    [session.token, { ...session.account, apiBaseUrl: service.baseUrl }] as const,
  );
  return { token: session.token, accountId: session.account.accountId };
}

interface Harness {
  api: {
    getFolders(): Promise<unknown>;
    getMessages(folder: string, page: number): Promise<unknown>;
    getMessage(uid: number, folder: string): Promise<unknown>;
    getQuota(): Promise<unknown>;
    switchWebmailAccountLocal(email: string): boolean;
  };
  cache: {
    hydratePersistentCache(): { folders: unknown[]; lists: Record<string, { messages: { uid: number }[] }> } | null;
    peekCachedMessage(uid: number, folder: string): { subject: string } | null;
    peekRecord(account?: string): { lists: Record<string, unknown> } | null;
    flushDediCaches(): void;
  };
  accounts: {
    storeSession(token: string, account: unknown): void;
    listAccounts(): { accountId: string; email: string }[];
    activeAccountId(): string | null;
  };
  tokensSaved(): Promise<void>;
}

// Everything the web view keeps for the page: storage of both kinds and cookies.
async function storedText(): Promise<string> {
  const inPage = await page.evaluate(() => {
    const parts: string[] = [document.cookie];
    for (const storage of [window.localStorage, window.sessionStorage]) {
      for (let i = 0; i < storage.length; i++) {
        const key = storage.key(i);
        if (key !== null) parts.push(key, storage.getItem(key) ?? '');
      }
    }
    return parts.join('\n');
  });
  const cookies = (await browser.context.cookies()).map((c) => `${c.name}=${c.value}`).join('\n');
  return `${inPage}\n${cookies}`;
}

async function cacheEntries(): Promise<Record<string, number>> {
  return page.evaluate((prefix) => {
    const out: Record<string, number> = {};
    for (let i = 0; i < window.localStorage.length; i++) {
      const key = window.localStorage.key(i);
      if (key?.startsWith(prefix)) out[key.slice(prefix.length)] = (window.localStorage.getItem(key) ?? '').length;
    }
    return out;
  }, CACHE_PREFIX);
}

describe('the mail cache', () => {
  it('fills from folders, the inbox and a message, and survives a reload', async () => {
    const ada = await signIn(ADA);
    const loaded = await page.evaluate(async () => {
      const h = (window as unknown as { __harness: Harness }).__harness;
      const folders = (await h.api.getFolders()) as unknown[];
      const list = (await h.api.getMessages('INBOX', 1)) as { messages: { uid: number; subject: string }[] };
      const first = list.messages[0];
      if (!first) throw new Error('the inbox is empty');
      await h.api.getMessage(first.uid, 'INBOX');
      h.cache.flushDediCaches();
      return { folders: folders.length, rows: list.messages.length, uid: first.uid, subject: first.subject };
    });
    expect(loaded.folders).toBeGreaterThan(0);
    expect(loaded.rows).toBeGreaterThan(0);

    await openHarness();
    const after = await page.evaluate((uid) => {
      const h = (window as unknown as { __harness: Harness }).__harness;
      const hydrated = h.cache.hydratePersistentCache();
      return {
        folders: hydrated?.folders.length ?? 0,
        inbox: hydrated?.lists['INBOX\u0000all']?.messages.length ?? 0,
        message: h.cache.peekCachedMessage(uid, 'INBOX')?.subject ?? null,
        painted: Number(document.body.dataset.ready),
      };
    }, loaded.uid);
    expect(after).toEqual({
      folders: loaded.folders,
      inbox: loaded.rows,
      message: loaded.subject,
      painted: loaded.rows,
    });

    const entries = await cacheEntries();
    expect(Object.keys(entries)).toEqual([ada.accountId]);
    expect(entries[ada.accountId]).toBeLessThanOrEqual(2_500_000);
    expect(await storedText()).not.toContain(ada.token);
    expect(JSON.parse(shell.secrets.get('tokens') ?? '{}')).toEqual({ [ada.accountId]: ada.token });
    expect(browser.problems).toEqual([]);
  });
});

describe('an earlier installation', () => {
  it('has its clear-text tokens moved into the protected store and deleted on the first start', async () => {
    const session = await service.signIn(ADA.email, ADA.password);
    const account = { ...session.account, apiBaseUrl: service.baseUrl };
    await page.evaluate(
      ([token, record]) => {
        window.localStorage.setItem('velmora.desktop.accounts.v2', JSON.stringify([record]));
        window.localStorage.setItem('velmora.desktop.activeAccountId', record.accountId);
        window.localStorage.setItem('velmora.desktop.tokens.v2', JSON.stringify({ [record.accountId]: token }));
      },
      [session.token, account] as const,
    );
    await openHarness();
    const folders = await page.evaluate(async () => {
      const h = (window as unknown as { __harness: Harness }).__harness;
      return ((await h.api.getFolders()) as unknown[]).length;
    });
    expect(folders).toBeGreaterThan(0);
    expect(JSON.parse(shell.secrets.get('tokens') ?? '{}')).toEqual({ [account.accountId]: session.token });
    expect(await page.evaluate(() => window.localStorage.getItem('velmora.desktop.tokens.v2'))).toBeNull();
    expect(await storedText()).not.toContain(session.token);
  });
});

describe('sessions', () => {
  it('a revoked token runs the session-expired flow: that account goes, the page reloads with the other', async () => {
    const ada = await signIn(ADA);
    const margaret = await signIn(MARGARET);
    await page.evaluate(async () => {
      const h = (window as unknown as { __harness: Harness }).__harness;
      await h.api.getFolders();
      h.cache.flushDediCaches();
    });
    expect(Object.keys(await cacheEntries())).toEqual([margaret.accountId]);
    await service.call('POST', '/api/mobile/auth/logout', undefined, margaret.token);

    const failure = await page.evaluate(async () => {
      const h = (window as unknown as { __harness: Harness }).__harness;
      return h.api.getQuota().then(
        () => 'resolved',
        (e: Error) => e.message,
      );
    });
    expect(failure).toBe('Session expired. Please log in again.');
    await page.waitForURL(`${server.origin}/inbox`);
    await eventually(() => page.locator('.desktop-root--dedi').count(), 'the signed-in root after the reload');

    const state = await page.evaluate(() => ({
      accounts: JSON.parse(window.localStorage.getItem('velmora.desktop.accounts.v2') ?? '[]').map(
        (a: { accountId: string }) => a.accountId,
      ),
      active: window.localStorage.getItem('velmora.desktop.activeAccountId'),
    }));
    expect(state).toEqual({ accounts: [ada.accountId], active: ada.accountId });
    // The expired mailbox's cache is gone; the reloaded page may already be caching the other's.
    expect(Object.keys(await cacheEntries()).filter((id) => id !== ada.accountId)).toEqual([]);
    expect(JSON.parse(shell.secrets.get('tokens') ?? '{}')).toEqual({ [ada.accountId]: ada.token });
    const stored = await storedText();
    expect(stored).not.toContain(ada.token);
    expect(stored).not.toContain(margaret.token);
  });

  it("the last account's revoked token signs the page out", async () => {
    const ada = await signIn(ADA);
    await service.call('POST', '/api/mobile/auth/logout', undefined, ada.token);
    const seen = await page.evaluate(async () => {
      const h = (window as unknown as { __harness: Harness }).__harness;
      let lost = 0;
      window.addEventListener('velmora:auth-lost', () => (lost += 1));
      const message = await h.api.getFolders().then(
        () => 'resolved',
        (e: Error) => e.message,
      );
      return { message, lost, accounts: h.accounts.listAccounts().length };
    });
    expect(seen).toEqual({ message: 'Session expired. Please log in again.', lost: 1, accounts: 0 });
    expect(shell.secrets.has('tokens')).toBe(false);
  });

  it('a switch of account while a list request is in flight drops its answer', async () => {
    await signIn(MARGARET);
    const ada = await signIn(ADA);
    await service.call('POST', '/__test/faults', { path: '/api/dedi/messages', delayMs: 1500 });
    await page.evaluate(() => {
      const h = (window as unknown as { __harness: Harness }).__harness;
      (window as unknown as { __listing: Promise<string> }).__listing = h.api.getMessages('INBOX', 1).then(
        () => 'resolved',
        (e: Error) => `${e.name}: ${e.message}`,
      );
    });
    await eventually(() => shell.openRequests().some((url) => url.includes('/api/dedi/messages')), 'the list request');
    const switched = await page.evaluate(() =>
      (window as unknown as { __harness: Harness }).__harness.api.switchWebmailAccountLocal('margaret@fernhill.test'),
    );
    expect(switched).toBe(true);
    const outcome = await page.evaluate(() => (window as unknown as { __listing: Promise<string> }).__listing);
    expect(outcome).toBe('AbortError: Request cancelled');
    expect(shell.commandCalls('plugin:http|fetch_cancel')).not.toHaveLength(0);

    const lists = await page.evaluate((adaId) => {
      const h = (window as unknown as { __harness: Harness }).__harness;
      h.cache.flushDediCaches();
      return {
        active: h.accounts.activeAccountId(),
        ada: Object.keys(h.cache.peekRecord(adaId)?.lists ?? {}),
        margaret: Object.keys(h.cache.peekRecord()?.lists ?? {}),
      };
    }, ada.accountId);
    expect(lists.ada).toEqual([]);
    expect(lists.margaret).toEqual([]);
    expect(lists.active).not.toBe(ada.accountId);
  });
});
