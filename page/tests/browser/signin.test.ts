// Signing in end to end in Chromium: the built page, the shell's own page script, the reference
// service standing in for the build's default service address. Sign-in with and without a second
// factor, adding a mailbox, signing out of everything, and a notification click for the other
// mailbox that switches to it by a reload and opens the message afterwards.
import { createHmac } from 'node:crypto';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { readDeployment } from '../../build/deployment';
import {
  eventually,
  leaveTheApp,
  startBrowser,
  startPageServer,
  type Browser,
  type PageServer,
} from './support/browser';
import { startService, type Service } from './support/service';
import { ShellShim } from './support/shell';
import { storeSignedIn, type Mailbox } from './support/accounts';

const ADA = { email: 'ada@corvane.test', password: 'demo-ada-2026' };
const GRACE = { email: 'grace@corvane.test', password: 'demo-grace-2026', totpSecret: 'JBSWY3DPEHPK3PXP' };
const MARGARET = { email: 'margaret@fernhill.test', password: 'demo-margaret-2026' };
const DEVICE_ID = 'velmora-desktop-browser-test';

let server: PageServer;
let service: Service;
let browser: Browser;
let shell: ShellShim;
let page: Page;

// The page's window events, recorded from the start of every document.
const recordOpens = `
  window.__opened = [];
  window.addEventListener('velmora:open-dedi', (event) => window.__opened.push(event.detail));
`;

beforeAll(async () => {
  [server, service] = await Promise.all([startPageServer(), startService()]);
  const defaultBase = readDeployment().defaultApiBaseUrl;
  shell = new ShellShim([defaultBase, service.baseUrl], { [defaultBase]: service.baseUrl });
  browser = await startBrowser(async (context) => {
    await shell.attach(context);
    await context.addInitScript({ content: recordOpens });
  });
  page = browser.page;
});

afterAll(async () => {
  await browser?.close();
  await Promise.all([server?.stop(), service?.stop()]);
});

beforeEach(async () => {
  await leaveTheApp(page, server);
  await service.call('POST', '/__test/reset');
  shell.secrets.clear();
  shell.calls.length = 0;
  await page.evaluate((deviceId) => {
    window.localStorage.clear();
    window.sessionStorage.clear();
    window.localStorage.setItem('velmora.desktop.deviceId', deviceId);
  }, DEVICE_ID);
  await page.goto(`${server.origin}/`);
  await page.waitForSelector('.desktop-root--login');
});

// RFC 6238 with SHA-1, six digits, 30-second steps, for a step offset from now.
function totp(secret: string, stepOffset = 0): string {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
  let bits = '';
  for (const c of secret) bits += alphabet.indexOf(c).toString(2).padStart(5, '0');
  const key = Buffer.from(bits.match(/.{8}/g)!.map((b) => parseInt(b, 2)));
  const counter = Buffer.alloc(8);
  counter.writeBigUInt64BE(BigInt(Math.floor(Date.now() / 30_000) + stepOffset));
  const mac = createHmac('sha1', key).update(counter).digest();
  const offset = mac[mac.length - 1]! & 0xf;
  return String((mac.readUInt32BE(offset) & 0x7fffffff) % 1_000_000).padStart(6, '0');
}

// Marks the current document; a reload loses the mark.
async function mark(): Promise<void> {
  await page.evaluate(() => ((window as unknown as { __mark: boolean }).__mark = true));
}

async function marked(): Promise<boolean> {
  return page.evaluate(() => (window as unknown as { __mark?: boolean }).__mark === true);
}

async function submitCredentials(who: { email: string; password: string }): Promise<void> {
  await page.fill('#desktop-email', who.email);
  await page.fill('#desktop-password', who.password);
  await page.click('.c-auth-stage__panel--login button[type="submit"]');
}

async function storedAccounts(): Promise<{ email: string; accountId: string; apiBaseUrl?: string }[]> {
  return page.evaluate(() => JSON.parse(window.localStorage.getItem('velmora.desktop.accounts.v2') ?? '[]'));
}

async function storedText(): Promise<string> {
  return page.evaluate(() => {
    const parts: string[] = [document.cookie];
    for (const storage of [window.localStorage, window.sessionStorage]) {
      for (let i = 0; i < storage.length; i++) {
        const key = storage.key(i);
        if (key !== null) parts.push(key, storage.getItem(key) ?? '');
      }
    }
    return parts.join('\n');
  });
}

async function activeMailbox(): Promise<string> {
  await page.waitForSelector('.desktop-root--dedi .sidebar-profile');
  return page.$eval('.sidebar-profile', (profile) => {
    const email = profile.querySelector('.sidebar-profile__email') ?? profile.querySelector('.sidebar-profile__name');
    return email?.textContent ?? '';
  });
}

// Mailboxes signed in as the page keeps them (the last one active), then a fresh start.
async function startSignedIn(...who: Mailbox[]) {
  const sessions = await storeSignedIn(page, service, shell, who);
  await page.reload();
  await page.waitForSelector('.desktop-root--dedi');
  return sessions;
}

describe('signing in', () => {
  it('without a second factor: the mail layout at /inbox without a reload, the token only in the protected store', async () => {
    await mark();
    await submitCredentials(ADA);
    expect(await activeMailbox()).toBe(ADA.email);
    expect(new URL(page.url()).pathname).toBe('/inbox');
    expect(await marked()).toBe(true);

    const [account] = await storedAccounts();
    expect(account).toMatchObject({ email: ADA.email, apiBaseUrl: service.baseUrl });
    const tokens = JSON.parse(shell.secrets.get('tokens') ?? '{}') as Record<string, string>;
    const token = tokens[account!.accountId]!;
    expect(token).toBeTruthy();
    expect(await storedText()).not.toContain(token);
    expect((await service.call('GET', '/api/dedi/folders', undefined, token)).status).toBe(200);
    expect(browser.problems).toEqual([]);
  });

  it('with a second factor: a wrong code keeps the code step, "Back" keeps address and password, the right code signs in', async () => {
    await submitCredentials(GRACE);
    await page.waitForSelector('.c-auth-stage[data-two-factor-pending="true"]');
    expect(await page.evaluate(() => document.activeElement?.id)).toBe('desktop-2fa');

    const valid = new Set([-1, 0, 1].map((step) => totp(GRACE.totpSecret, step)));
    const wrong = ['000000', '111111', '222222', '333333'].find((code) => !valid.has(code))!;
    await page.fill('#desktop-2fa', wrong);
    await page.click('.c-auth-stage__panel--two-factor button[type="submit"]');
    await page.waitForSelector('.login-error');
    expect(await page.textContent('.login-error')).toBe('Invalid verification code.');
    expect(await page.getAttribute('.c-auth-stage', 'data-two-factor-pending')).toBe('true');

    await page.click('.c-auth-stage__back');
    await page.waitForSelector('.c-auth-stage[data-two-factor-pending="false"]');
    expect(await page.inputValue('#desktop-email')).toBe(GRACE.email);
    expect(await page.inputValue('#desktop-password')).toBe(GRACE.password);
    expect(await page.locator('.login-error').count()).toBe(0);
    expect(await storedAccounts()).toEqual([]);

    await page.click('.c-auth-stage__panel--login button[type="submit"]');
    await page.waitForSelector('.c-auth-stage[data-two-factor-pending="true"]');
    await page.fill('#desktop-2fa', totp(GRACE.totpSecret));
    await page.click('.c-auth-stage__panel--two-factor button[type="submit"]');
    expect(await activeMailbox()).toBe(GRACE.email);
    expect((await storedAccounts()).map((a) => [a.email, a.apiBaseUrl])).toEqual([[GRACE.email, service.baseUrl]]);
  });

  it('adding a second mailbox reloads the page at /inbox with it active', async () => {
    await submitCredentials(ADA);
    expect(await activeMailbox()).toBe(ADA.email);
    // A first sign-in asks once about notifications; "Not now" answers it.
    await page.click('.desktop-notify-prompt .btn--secondary');
    await mark();
    await page.click('a[href="/login?mode=mail&add=1"]');
    await page.waitForSelector('.desktop-root--login');
    expect(await page.textContent('h1.c-split__title')).toBe('Add account');
    expect(new URL(page.url()).pathname).toBe('/inbox');

    await submitCredentials(MARGARET);
    await eventually(async () => !(await marked().catch(() => true)), 'the reload');
    expect(await activeMailbox()).toBe(MARGARET.email);
    expect(new URL(page.url()).pathname).toBe('/inbox');
    expect((await storedAccounts()).map((a) => a.email)).toEqual([ADA.email, MARGARET.email]);
    expect(Object.keys(JSON.parse(shell.secrets.get('tokens') ?? '{}'))).toHaveLength(2);
  });
});

describe('signing out of everything', () => {
  it('after its confirmation returns to the login screen, ends the sessions on the service and keeps the device id', async () => {
    const sessions = await startSignedIn(ADA, MARGARET);
    await page.click('.sidebar__footer >> text=Log out all accounts');
    expect(await page.textContent('[role="dialog"]')).toContain(
      'All 2 signed-in mailboxes will be signed out on this device.',
    );
    await page.locator('[role="dialog"]').getByRole('button', { name: 'Log out', exact: true }).click();
    await page.waitForSelector('.desktop-root--login');
    expect(await page.textContent('h1.c-split__title')).toBe('Sign in');
    expect(await storedAccounts()).toEqual([]);
    expect(shell.secrets.has('tokens')).toBe(false);
    expect(await page.evaluate(() => window.localStorage.getItem('velmora.desktop.deviceId'))).toBe(DEVICE_ID);
    for (const session of sessions) {
      expect((await service.call('GET', '/api/dedi/folders', undefined, session.token)).status).toBe(401);
    }
  });
});

describe('a notification click', () => {
  it('for the other mailbox with only a uid: that mailbox after a reload, the message opened, the entry gone', async () => {
    const [ada] = await startSignedIn(ADA, MARGARET);
    const inbox = await service.call('GET', '/api/dedi/messages?folder=INBOX&page=1', undefined, ada!.token);
    const uid = (inbox.json as { messages: { uid: number }[] }).messages[0]!.uid;
    await mark();
    await page.evaluate(
      ([accountId, uidText]) => {
        const shellGlobal = (window as unknown as { __velmora: { __deliver(name: string, payload: unknown): void } })
          .__velmora;
        shellGlobal.__deliver('velmora://notification-click', { accountId, folder: 'INBOX', uid: uidText });
      },
      [ada!.account.accountId, String(uid)] as const,
    );
    await eventually(async () => !(await marked().catch(() => true)), 'the reload');
    expect(await activeMailbox()).toBe(ADA.email);
    const opened = await eventually(
      () => page.evaluate(() => (window as unknown as { __opened: unknown[] }).__opened[0]),
      'the message to be opened',
    );
    expect(opened).toEqual({ folder: 'INBOX', uid, accountId: ada!.account.accountId });
    expect(await page.evaluate(() => window.sessionStorage.getItem('velmora.desktop.pendingOpen'))).toBeNull();
    expect(shell.calls.map((c) => c.name).filter((n) => n.startsWith('plugin:window|'))).toEqual([
      'plugin:window|unminimize',
      'plugin:window|show',
      'plugin:window|set_focus',
    ]);
  });
});
