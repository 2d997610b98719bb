// The mail view in Chromium against the reference service: the cached inbox painted before the
// service answers, opening unread mail, searching, paging by scrolling, bulk marking, switching
// mailboxes while a list is on its way, and the window title. Screenshots of both themes are kept
// under the tests' output folder.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { readDeployment } from '../../build/deployment';
import { eventually, type PageServer } from './support/browser';
import type { Service } from './support/service';
import type { ShellShim } from './support/shell';
import { startMailApp, type MailApp } from './support/mailApp';
import { storeSignedIn, type Mailbox, type Session } from './support/accounts';

const ADA = { email: 'ada@corvane.test', password: 'demo-ada-2026' };
const MARGARET = { email: 'margaret@fernhill.test', password: 'demo-margaret-2026' };
const OUTPUT = join(process.cwd(), '..', 'tests', 'out', 'screens');

let server: PageServer;
let service: Service;
let shell: ShellShim;
let page: Page;

let app: MailApp;

beforeAll(async () => {
  app = await startMailApp();
  ({ server, service, shell, page } = app);
});

afterAll(async () => {
  await app?.stop();
});

beforeEach(async () => {
  await app.reset();
});

// Mailboxes signed in as the page keeps them (the last one active), then a fresh start at a path.
async function startSignedIn(who: Mailbox[], path = '/inbox'): Promise<Session[]> {
  const sessions = await storeSignedIn(page, service, shell, who);
  await page.goto(`${server.origin}${path}`);
  await page.waitForSelector('.desktop-root--dedi .app-shell');
  return sessions;
}

async function rows(): Promise<{ subject: string; unread: boolean }[]> {
  return page.$$eval('.email-row', (list) =>
    list.map((row) => ({
      subject: row.querySelector('.email-row__subject')?.textContent ?? row.textContent ?? '',
      unread: row.classList.contains('is-unread'),
    })),
  );
}

// Rows loaded in the list; only the visible ones are in the document.
async function rowCount(): Promise<number> {
  return Number(
    await page.evaluate(() => document.querySelector('.email-list')?.getAttribute('data-row-count') ?? '0'),
  );
}

async function waitForRows(min = 1): Promise<void> {
  await eventually(async () => ((await rows()).length >= min ? true : null), `${min} list rows`);
}

// The unread badge of a sidebar folder, 0 when it shows none.
async function folderBadge(name: string): Promise<number> {
  return page.evaluate((label) => {
    const item = [...document.querySelectorAll('.folder-item')].find((el) => el.textContent?.includes(label));
    const badge = item?.querySelector('.folder-badge')?.textContent ?? '0';
    return Number(badge);
  }, name);
}

async function serviceFolders(token: string): Promise<{ name: string; role?: string; unreadCount: number }[]> {
  return (await service.call('GET', '/api/dedi/folders', undefined, token)).json as never;
}

// Read from the list, which no test fault touches.
async function inboxUnreadOnService(token: string): Promise<number> {
  const answer = await service.call('GET', '/api/dedi/messages?folder=INBOX&page=1&filter=unread', undefined, token);
  return (answer.json as { total: number }).total;
}

describe('the mail view', () => {
  it('paints the cached inbox before the service answers', async () => {
    await startSignedIn([ADA]);
    await waitForRows();
    const first = (await rows()).slice(0, 5);
    // Let the cache write land, then hold every list and folder answer back and start again.
    await page.waitForTimeout(2500);
    await service.call('POST', '/__test/faults', { path: '/api/dedi/*', delayMs: 8000, count: 50 });
    await page.reload();
    await waitForRows();
    expect((await rows()).slice(0, 5)).toEqual(first);
    expect(shell.openRequests().some((url) => url.includes('/api/dedi/messages'))).toBe(true);
    expect(await page.evaluate(() => performance.getEntriesByName('velmora:inbox-painted').length)).toBe(1);
  });

  it('opening an unread message reads its row and lowers the badge at once, and a stale folder answer does not raise it', async () => {
    const [ada] = await startSignedIn([ADA]);
    await waitForRows();
    await eventually(async () => ((await folderBadge('Inbox')) > 0 ? true : null), 'the inbox badge');
    const before = await folderBadge('Inbox');
    const staleFolders = JSON.stringify(await serviceFolders(ada!.token));

    // Every folder answer from now on reports the old counts, as a lagging service does.
    await service.call('POST', '/__test/faults', {
      path: '/api/dedi/folders',
      status: 200,
      body: 'raw',
      text: staleFolders,
      count: 20,
    });
    const unread = page.locator('.email-row.is-unread').first();
    const subject = (await unread.locator('.email-row__subject').textContent()) ?? '';
    await unread.click();
    await eventually(async () => ((await folderBadge('Inbox')) === before - 1 ? true : null), 'the lowered badge');
    const row = page.locator('.email-row', { hasText: subject }).first();
    expect(await row.getAttribute('class')).not.toContain('is-unread');
    await eventually(async () => (new URL(page.url()).pathname.startsWith('/email/') ? true : null), 'the address');
    await page.waitForSelector('.reading-subject__text');
    // The service has it read; the stale folder answers that follow keep the lowered badge.
    await eventually(async () => ((await inboxUnreadOnService(ada!.token)) === before - 1 ? true : null), 'mark read');
    await page.click('.list-header [aria-label="Refresh"]');
    await page.waitForTimeout(800);
    expect(await folderBadge('Inbox')).toBe(before - 1);
    expect(await page.title()).toBe(`(${before - 1}) Inbox - ${readDeployment().productName}`);
  });

  it("drags the window from the list header's top row, but not from its buttons", async () => {
    await startSignedIn([ADA]);
    await waitForRows();
    const drags = () => shell.commandCalls('plugin:window|start_dragging').length;
    const before = drags();
    await page.dispatchEvent('.list-header [aria-label="Refresh"]', 'mousedown', { button: 0, detail: 1 });
    await page.dispatchEvent('.list-search__input', 'mousedown', { button: 0, detail: 1 });
    await page.dispatchEvent('.list-header__title', 'mousedown', { button: 0, detail: 1 });
    // Commands reach the shell in order: once the title's drag arrived, the others would have too.
    await eventually(() => (drags() > before ? true : null), 'the drag');
    expect(drags()).toBe(before + 1);
  });

  it('searches from the third character, and ends the search when the box is cleared', async () => {
    await startSignedIn([ADA]);
    await waitForRows(10);
    const all = await rowCount();
    await page.fill('.list-search__input', 'Bu');
    await page.waitForTimeout(900);
    expect(await rowCount()).toBe(all);
    await page.fill('.list-search__input', 'Budget');
    await eventually(async () => {
      const found = await rows();
      const count = await rowCount();
      return count > 0 && count < all && found.every((r) => r.subject.includes('Budget')) ? true : null;
    }, 'the search answer');
    await page.fill('.list-search__input', '');
    await eventually(async () => ((await rowCount()) === all ? true : null), 'the folder again');
  });

  it('loads page 2 when the list is scrolled to its end', async () => {
    const [ada] = await startSignedIn([ADA]);
    await waitForRows(10);
    const total = ((await service.call('GET', '/api/dedi/messages?folder=INBOX&page=1', undefined, ada!.token))
      .json as {
      total: number;
      messages: unknown[];
    })!;
    expect(total.total).toBeGreaterThan(total.messages.length);
    const shown = rowCount;
    await eventually(async () => (Number(await shown()) === total.messages.length ? true : null), 'page 1');
    for (let i = 0; i < 20 && Number(await shown()) <= total.messages.length; i++) {
      await page.$eval('.email-list', (list) => list.scrollTo({ top: list.scrollHeight }));
      await page.waitForTimeout(250);
    }
    expect(Number(await shown())).toBeGreaterThan(total.messages.length);
  });

  it('bulk selection marks messages read on the service', async () => {
    const [ada] = await startSignedIn([ADA]);
    await waitForRows(10);
    const before = await inboxUnreadOnService(ada!.token);
    const unread = page.locator('.email-row.is-unread');
    await unread.nth(0).locator('.email-row__check').click();
    await unread.nth(1).locator('.email-row__check').click();
    await page.waitForSelector('.bulk-bar');
    expect(await page.textContent('.bulk-bar')).toContain('2 selected');
    await page.click('.bulk-bar [aria-label="Mark as read"]');
    await page.waitForSelector('.list-filters:not(.list-filters--selecting)');
    await eventually(async () => ((await inboxUnreadOnService(ada!.token)) === before - 2 ? true : null), 'read');
    expect(await folderBadge('Inbox')).toBe(before - 2);
  });

  it('switching mailboxes while a list is on its way never shows the old list', async () => {
    await startSignedIn([MARGARET, ADA]);
    await waitForRows(10);
    // Ada's next list answer is slow; switch to Margaret while it is on its way.
    await service.call('POST', '/__test/faults', { path: '/api/dedi/messages', delayMs: 1500, count: 1 });
    await page.click('.list-header [aria-label="Refresh"]');
    await page.click('.rail-account:not(.is-active)');
    await eventually(
      async () =>
        ((await page.textContent('.rail-item:has(.rail-account.is-active) .rail-tip')) ?? '').includes(MARGARET.email)
          ? true
          : null,
      'Margaret active',
    );
    await page.waitForTimeout(2500);
    const subjects = (await rows()).map((r) => r.subject);
    expect(subjects.some((s) => /Quarterly report|Budget question/.test(s))).toBe(false);
    expect(new URL(page.url()).pathname).toBe('/inbox');
  });

  it('names the window after the inbox and its unread count, in the chosen language, and looks right in both themes', async () => {
    await startSignedIn([ADA]);
    await waitForRows(10);
    const app = readDeployment().productName;
    await eventually(async () => (/^\(\d+\) Inbox - /.test(await page.title()) ? true : null), 'the English title');
    expect(await page.title()).toMatch(new RegExp(`^\\(\\d+\\) Inbox - ${app}$`));
    mkdirSync(OUTPUT, { recursive: true });
    await page.screenshot({ path: join(OUTPUT, 'mail-view-light.png') });
    await page.click('.list-header [aria-label="Switch to dark mode"]');
    await page.waitForTimeout(300);
    await page.screenshot({ path: join(OUTPUT, 'mail-view-dark.png') });
    // The window's smallest size.
    await page.setViewportSize({ width: 960, height: 640 });
    await page.screenshot({ path: join(OUTPUT, 'mail-view-dark-smallest.png') });
    await page.setViewportSize({ width: 1280, height: 800 });
    // A plain message adapts to the dark theme; a designed one keeps its own light look.
    for (const [name, subject] of [
      ['reading-dark-plain.png', 'Lunch next week?'],
      ['reading-dark-designed.png', 'This week: launch windows'],
    ] as const) {
      await page.locator('.email-row', { hasText: subject }).first().locator('.email-row__open').click();
      await page.waitForSelector('iframe.email-frame');
      await page.waitForTimeout(600);
      await page.screenshot({ path: join(OUTPUT, name) });
    }

    await page.click('.language-menu__trigger');
    await page.click('[role="menu"] >> text=Русский');
    await eventually(
      async () => (/^\(\d+\) Входящие [-—] /.test(await page.title()) ? true : null),
      'the Russian title',
    );
  });
});
