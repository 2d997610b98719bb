// A service that takes the connection and never answers, in Chromium through the shell's page
// script: signing in ends with a translated failure once each step's time is up (the page's clock
// is driven by the test), and signing out shows the login screen at once with the token gone.
import { createServer, type Server, type Socket } from 'node:net';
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
import { ShellShim } from './support/shell';

const SIGN_IN_LIMIT_MS = 30_000;
const SIGN_OUT_LIMIT_MS = 15_000;

let server: PageServer;
let silent: Server;
let silentOrigin: string;
const sockets = new Set<Socket>();
let browser: Browser;
let shell: ShellShim;
let page: Page;

beforeAll(async () => {
  silent = createServer((socket) => {
    // Read whatever comes and say nothing.
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
    socket.resume();
  });
  await new Promise<void>((resolve) => silent.listen(0, '127.0.0.1', resolve));
  const address = silent.address();
  silentOrigin = `http://127.0.0.1:${typeof address === 'object' && address ? address.port : 0}`;
  server = await startPageServer();
  const defaultBase = readDeployment().defaultApiBaseUrl;
  shell = new ShellShim([defaultBase, silentOrigin], { [defaultBase]: silentOrigin });
  browser = await startBrowser((context) => shell.attach(context));
  page = browser.page;
  await page.clock.install();
});

afterAll(async () => {
  await browser?.close();
  for (const socket of sockets) socket.destroy();
  await new Promise((resolve) => silent?.close(resolve));
  await server?.stop();
});

beforeEach(async () => {
  await leaveTheApp(page, server);
  shell.secrets.clear();
  shell.calls.length = 0;
  await page.evaluate(() => {
    window.localStorage.clear();
    window.sessionStorage.clear();
    window.localStorage.setItem('velmora-locale', 'ru');
  });
  await page.goto(`${server.origin}/`);
  await page.waitForSelector('.desktop-root--login');
});

function openRequestsTo(path: string): string[] {
  return shell.openRequests().filter((url) => new URL(url).pathname === path);
}

describe('a service that never answers', () => {
  it('ends every sign-in step at its limit with a translated failure, and the button comes back', async () => {
    const button = '.c-auth-stage__panel--login button[type="submit"]';
    await page.fill('#desktop-email', 'ada@corvane.test');
    await page.fill('#desktop-password', 'demo-ada-2026');
    await page.click(button);
    expect(await page.textContent(button)).toBe('Вход…');

    // Discovery gets no answer: its time runs out and the sign-in goes on at the default address.
    await eventually(() => openRequestsTo('/api/mobile/auth/discover').length === 1, 'the discovery request');
    await page.clock.fastForward(SIGN_IN_LIMIT_MS);
    await eventually(() => openRequestsTo('/api/mobile/auth/login').length === 1, 'the sign-in request');
    expect(await page.textContent(button)).toBe('Вход…');

    await page.clock.fastForward(SIGN_IN_LIMIT_MS);
    await page.waitForSelector('.login-error');
    expect(await page.textContent('.login-error')).toBe(
      'Не удаётся связаться с почтовым сервером: Время ожидания запроса истекло.',
    );
    expect(await page.textContent(button)).toBe('Войти');
    expect(await page.isDisabled(button)).toBe(false);
    // The shell's client was given the same limit, and both requests were ended.
    expect(shell.commandCalls('plugin:http|fetch').map((args) => args.timeout)).toEqual([
      SIGN_IN_LIMIT_MS,
      SIGN_IN_LIMIT_MS,
    ]);
    await eventually(() => shell.openRequests().length === 0, 'the requests to be cancelled');
    expect(await page.evaluate(() => window.localStorage.getItem('velmora.desktop.accounts.v2'))).toBeNull();
  });

  it('signs out at once: the login screen, no token kept, and the address back at /inbox', async () => {
    const account = { accountId: 'acc-ada', email: 'ada@corvane.test', apiBaseUrl: silentOrigin };
    shell.secrets.set('tokens', JSON.stringify({ 'acc-ada': 'tok-silent' }));
    await page.evaluate((record) => {
      window.localStorage.setItem('velmora.desktop.accounts.v2', JSON.stringify([record]));
      window.localStorage.setItem('velmora.desktop.activeAccountId', record.accountId);
      window.localStorage.setItem('velmora.desktop.notifications.onboarded', '1');
      window.history.replaceState(null, '', '/folder/Archive');
    }, account);
    await page.reload();
    await page.waitForSelector('.desktop-root--dedi');
    // The shell keeps the tokens in memory here, and the mail view says so.
    expect(await page.textContent('.token-store-note')).toBe(
      'Системная связка ключей недоступна, поэтому этот вход сохраняется только до выхода из приложения.',
    );

    // Log out of everything, confirmed.
    await page.click('.sidebar__footer .folder-item--quiet');
    await page.click('.confirm-modal__confirm');
    await page.waitForSelector('.desktop-root--login');
    expect(new URL(page.url()).pathname).toBe('/inbox');
    await eventually(() => !shell.secrets.has('tokens'), 'the token to leave the protected store');
    expect(await page.evaluate(() => window.localStorage.getItem('velmora.desktop.accounts.v2'))).toBeNull();

    // The service is still being told, in the background, until its own limit ends the call.
    expect(openRequestsTo('/api/mobile/auth/logout')).toHaveLength(1);
    await page.clock.fastForward(SIGN_OUT_LIMIT_MS);
    await eventually(() => shell.openRequests().length === 0, 'the sign-out call to end');
  });
});
