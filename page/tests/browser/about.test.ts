// The About dialog, the window's menu and the updates card in Chromium, with the shell's page
// script and a stand-in for the updater: what a user sees in both themes.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { eventually, type PageServer } from './support/browser';
import type { Service } from './support/service';
import type { ShellShim } from './support/shell';
import { startMailApp, type MailApp } from './support/mailApp';
import { storeSignedIn } from './support/accounts';

const ADA = { email: 'ada@corvane.test', password: 'demo-ada-2026' };
const OUTPUT = join(process.cwd(), '..', 'tests', 'out', 'screens');

let app: MailApp;
let server: PageServer;
let service: Service;
let shell: ShellShim;
let page: Page;

beforeAll(async () => {
  mkdirSync(OUTPUT, { recursive: true });
  app = await startMailApp();
  ({ server, service, shell, page } = app);
});

afterAll(async () => {
  await app?.stop();
});

beforeEach(async () => {
  await app.reset();
  shell.handlers.clear();
  shell.calls.length = 0;
});

async function deliver(name: string, payload: unknown): Promise<void> {
  await page.evaluate(
    ([n, p]) =>
      (window as unknown as { __velmora: { __deliver(n: string, p: unknown): void } }).__velmora.__deliver(n, p),
    [name, payload] as const,
  );
}

async function theme(name: 'light' | 'dark'): Promise<void> {
  await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), name);
  // Colours ease between themes; the picture is taken once they have settled.
  await page.waitForTimeout(500);
}

function windowRequests(): string[] {
  return shell.calls
    .map((c) => c.name)
    .filter((n) => ['plugin:window|show', 'plugin:window|set_focus', 'plugin:window|unminimize'].includes(n));
}

describe('About and the window menu', () => {
  it('the application menu opens About over the login screen, without touching the window', async () => {
    await page.goto(`${server.origin}/`);
    await page.waitForSelector('.desktop-login');
    await deliver('velmora://menu-about', null);
    await page.waitForSelector('.about-modal');
    expect(await page.evaluate(() => document.activeElement?.className)).toBe('about-dialog__close');
    expect(await page.textContent('.about-dialog__version')).toBe('Version 1.0.4');
    // The icon is packed and drawn at 72 × 72.
    const icon = await page.$eval('.about-dialog__icon', (img) => {
      const i = img as HTMLImageElement;
      return { loaded: i.complete && i.naturalWidth > 0, width: i.width, height: i.height };
    });
    expect(icon).toEqual({ loaded: true, width: 72, height: 72 });
    const width = await page.$eval('.about-dialog', (d) => d.getBoundingClientRect().width);
    expect(width).toBeLessThanOrEqual(22 * 16);
    for (const name of ['light', 'dark'] as const) {
      await theme(name);
      await page.screenshot({ path: join(OUTPUT, `about-login-${name}.png`) });
    }
    expect(windowRequests()).toEqual([]);
    await page.keyboard.press('Escape');
    await page.waitForSelector('.about-modal', { state: 'detached' });
  });

  it('the menu beside the window buttons: its items, About from it, and Settings in the mail view', async () => {
    await storeSignedIn(page, service, shell, [ADA]);
    await page.evaluate(() => window.localStorage.setItem('velmora.desktop.notifications.onboarded', '1'));
    await page.goto(`${server.origin}/inbox`);
    await page.waitForSelector('.email-row');

    // Left of the three window buttons, in the title strip.
    const boxes = await page.$$eval('.desktop-chrome__menu-btn, .desktop-chrome__btn', (list) =>
      list.map((b) => {
        const r = b.getBoundingClientRect();
        return { left: Math.round(r.left), right: Math.round(r.right), top: r.top, height: r.height };
      }),
    );
    expect(boxes).toHaveLength(4);
    expect(boxes.map((b) => b.right - b.left)).toEqual([46, 46, 46, 46]);
    for (let i = 1; i < 4; i++) expect(boxes[i]!.left).toBe(boxes[i - 1]!.right);
    expect(boxes[3]!.right).toBe(1280);

    await page.click('.desktop-chrome__menu-btn');
    await page.waitForSelector('[role="menu"]');
    expect(
      await page.$$eval('[role="menuitem"] .desktop-chrome__menu-label', (l) => l.map((e) => e.textContent)),
    ).toEqual(['About Corvane', 'Settings', 'Help', 'Quit']);
    // The menu item under the pointer is what a click there reaches (nothing covers the menu).
    const onTop = await page.$eval('[role="menuitem"]:last-child', (item) => {
      const r = item.getBoundingClientRect();
      return (
        document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)?.closest('[role="menuitem"]') === item
      );
    });
    expect(onTop).toBe(true);
    for (const name of ['light', 'dark'] as const) {
      await theme(name);
      await page.screenshot({ path: join(OUTPUT, `window-menu-${name}.png`) });
    }
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.settings');
    expect(await page.evaluate(() => window.location.pathname)).toBe('/settings');

    await page.click('.desktop-chrome__menu-btn');
    await page.click('[role="menuitem"] >> text=About Corvane');
    await page.waitForSelector('.about-modal');
    for (const name of ['light', 'dark'] as const) {
      await theme(name);
      await page.screenshot({ path: join(OUTPUT, `about-mail-${name}.png`) });
    }
    await page.click('.modal-backdrop', { position: { x: 10, y: 200 } });
    await page.waitForSelector('.about-modal', { state: 'detached' });
    expect(windowRequests()).toEqual([]);
  });

  it('the updates card is the last of the Advanced tab; an offer downloads with a bar and restarts', async () => {
    let release: () => void = () => {};
    shell.handlers.set('plugin:updater|check', () => ({
      available: true,
      currentVersion: '1.0.4',
      version: '1.0.5',
      date: null,
      body: 'Faster search and a calmer inbox.',
      rawJson: {},
      rid: 1,
    }));
    shell.handlers.set('plugin:updater|download_and_install', (args) => {
      const channel = `velmora://channel/${String(args.onEvent)}`;
      void deliver(channel, { event: 'Started', data: { contentLength: 8_000_000 } }).then(() =>
        deliver(channel, { event: 'Progress', data: { chunkLength: 3_000_000 } }),
      );
      return new Promise<null>((resolve) => (release = () => resolve(null)));
    });
    shell.handlers.set('plugin:process|restart', () => null);
    await storeSignedIn(page, service, shell, [ADA]);
    await page.evaluate(() => window.localStorage.setItem('velmora.desktop.notifications.onboarded', '1'));
    await page.goto(`${server.origin}/settings/advanced`);
    await page.waitForSelector('.updates-card-slot .set-card');
    const lastTitle = await page.$eval('.settings-col', (col) => {
      const cards = [...col.querySelectorAll('.set-card')];
      return cards[cards.length - 1]?.querySelector('.set-card__title')?.textContent;
    });
    expect(lastTitle).toBe('Desktop updates');

    await page.click('.updates-card-slot >> text=Check for updates');
    await page.waitForSelector('.updates-card-slot >> text=Install 1.0.5');
    await page.click('.updates-card-slot >> text=Install 1.0.5');
    await eventually(
      () => page.$eval('[role="progressbar"]', (b) => b.getAttribute('aria-valuenow')).catch(() => null),
      'progress',
    );
    await eventually(
      async () =>
        (await page.$eval('[role="progressbar"]', (b) => b.getAttribute('aria-valuenow'))) === '38' ? true : null,
      'progress at 38%',
    );
    await page.$eval('.settings-content', (content) => content.scrollTo(0, content.scrollHeight));
    for (const name of ['light', 'dark'] as const) {
      await theme(name);
      await page.screenshot({ path: join(OUTPUT, `updates-card-downloading-${name}.png`) });
    }
    release();
    await eventually(() => (shell.commandCalls('plugin:process|restart').length === 1 ? true : null), 'restart');

    // Leaving the tab by the browser's back step removes the card.
    await page.goBack();
    await eventually(async () => ((await page.$('.updates-card-slot')) === null ? true : null), 'card gone');
  });

  it('a copy the package manager installed is told how to update, never offered the install', async () => {
    shell.handlers.set('plugin:updater|check', () => ({
      available: true,
      currentVersion: '1.0.4',
      version: '1.0.5',
      date: null,
      body: 'Faster search and a calmer inbox.',
      rawJson: {},
      rid: 2,
      canInstall: false,
      cannotInstall: 'This copy was installed by the package manager. Update it the way it was installed.',
    }));
    await storeSignedIn(page, service, shell, [ADA]);
    await page.evaluate(() => window.localStorage.setItem('velmora.desktop.notifications.onboarded', '1'));
    await page.goto(`${server.origin}/settings/advanced`);
    await page.waitForSelector('.updates-card-slot .set-card');
    await page.click('.updates-card-slot >> text=Check for updates');
    await page.waitForSelector('.updates-card-slot .update-how');
    const notes = await page.$$eval('.updates-card-slot .set-note', (els) => els.map((e) => e.textContent));
    expect(notes).toEqual([
      'Version 1.0.5 is available: Faster search and a calmer inbox.',
      'This copy was installed by the package manager. Update it the way it was installed.',
    ]);
    expect(await page.$('.updates-card-slot >> text=Install 1.0.5')).toBeNull();
    await page.$eval('.settings-content', (content) => content.scrollTo(0, content.scrollHeight));
    for (const name of ['light', 'dark'] as const) {
      await theme(name);
      await page.screenshot({ path: join(OUTPUT, `updates-card-package-${name}.png`) });
    }
    expect(shell.commandCalls('plugin:updater|download_and_install')).toEqual([]);
  });
});
