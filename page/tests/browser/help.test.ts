// The help center and the free-up-space dialog in Chromium against the reference service: freeing
// space in a demo mailbox near its limit lowers the quota and the sidebar's warning by exactly what
// was deleted, and the help center (loaded only when opened) finds its articles in the reader's
// language. Screenshots of both in both themes are kept under the tests' output folder.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { LargeMessagesResponse, ListPage, Quota } from '../../../types/dedi';
import { formatBytes } from '../../src/ui/format';
import { eventually, type PageServer } from './support/browser';
import type { Service } from './support/service';
import { startMailApp, type MailApp } from './support/mailApp';
import { storeSignedIn, type Session } from './support/accounts';

const ADA = { email: 'ada@corvane.test', password: 'demo-ada-2026' };
const OUTPUT = join(process.cwd(), '..', 'tests', 'out', 'screens');

let app: MailApp;
let server: PageServer;
let service: Service;
let page: Page;
let ada: Session;

beforeAll(async () => {
  app = await startMailApp();
  ({ server, service, page } = app);
  mkdirSync(OUTPUT, { recursive: true });
});

afterAll(async () => {
  await app?.stop();
});

beforeEach(async () => {
  await app.reset();
  [ada] = (await storeSignedIn(page, service, app.shell, [ADA])) as [Session];
});

async function onService<T>(path: string): Promise<T> {
  const answer = await service.call('GET', `/api/dedi${path}`, undefined, ada.token);
  expect(answer.status).toBe(200);
  return answer.json as T;
}

const quotaOnService = async () => (await onService<{ quota: Quota }>('/quota')).quota;
const sidebarWarning = () => page.textContent('.quota-warning__text');

async function screenshots(name: string): Promise<void> {
  for (const theme of ['light', 'dark']) {
    await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
    await page.waitForTimeout(100);
    await page.screenshot({ path: join(OUTPUT, `${name}-${theme}.png`) });
  }
  await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'light'));
}

async function openMail(): Promise<void> {
  await page.goto(`${server.origin}/inbox`);
  await page.waitForSelector('.desktop-root--dedi .app-shell');
}

describe('free up space', () => {
  it('deleting two large messages from two folders lowers the quota and the warning by their sizes', async () => {
    await openMail();
    const before = await quotaOnService();
    expect(before.usedPercent).toBeGreaterThanOrEqual(70);
    const limit = before.limitBytes!;
    await eventually(
      async () => (await sidebarWarning())?.startsWith(`${Math.round(before.usedPercent)}% of your storage`),
      'the storage warning',
    );

    await page.click('.quota-warning__more');
    await page.waitForSelector('.free-space__row');
    const listed = (await onService<LargeMessagesResponse>('/large-messages?limit=20')).messages;
    expect(listed.length).toBeGreaterThanOrEqual(10);
    expect(await page.$$eval('.free-space__row', (rows) => rows.length)).toBe(listed.length);
    expect(await page.textContent('.free-space__legend')).toBe(
      `${formatBytes(before.usedBytes)} of ${formatBytes(limit)} used (${before.usedPercent}%)`,
    );
    await screenshots('free-space');

    // The smallest message of the list, and the smallest one of another folder: the mailbox stays
    // above the warning level, so the warning is still there to show the fall.
    const bySize = [...listed].sort((a, b) => a.size - b.size);
    const first = bySize[0]!;
    const second = bySize.find((m) => m.folder !== first.folder)!;
    const freed = first.size + second.size;
    for (const chosen of [first, second]) {
      await page.click(`.free-space__row:has-text(${JSON.stringify(chosen.subject)}) input[type="checkbox"]`);
    }
    expect(await page.textContent('.free-space__summary')).toBe(`2 selected · frees ${formatBytes(freed)}`);
    await page.click('.free-space__delete');
    expect(await page.textContent('.free-space__confirm-text')).toBe(
      `Permanently delete 2 message(s) and free ${formatBytes(freed)}? This cannot be undone — they do not go to Trash.`,
    );
    await screenshots('free-space-confirm');
    await page.click('.free-space__confirm-delete');

    // One request per folder, one after the other; both done, the quota is lower by both sizes.
    const after = await eventually(async () => {
      const q = await quotaOnService();
      return q.usedBytes === before.usedBytes - freed ? q : null;
    }, 'both deletions on the service');
    expect(after.usedPercent).toBeGreaterThanOrEqual(70);
    expect(after.usedPercent).toBeCloseTo((100 * (before.usedBytes - freed)) / limit, 1);

    // The dialog's meter and the sidebar's warning follow.
    const legend = `${formatBytes(after.usedBytes)} of ${formatBytes(limit)} used (${after.usedPercent}%)`;
    await eventually(async () => (await page.textContent('.free-space__legend')) === legend, 'the new legend');
    await eventually(
      async () => (await sidebarWarning())?.startsWith(`${Math.round(after.usedPercent)}% of your storage`),
      'the lower warning',
    );
    const width = await page.$eval('.quota-warning__fill', (el) => (el as HTMLElement).style.width);
    expect(width).toBe(`${after.usedPercent}%`);

    // The list is read again without them, and both are gone from their folders.
    await eventually(
      async () =>
        (await page.$$eval('.free-space__row', (rows) => rows.length)) === listed.length - 2 &&
        !(await page.textContent('.free-space__list'))?.includes(first.subject),
      'the list read again',
    );
    for (const gone of [first, second]) {
      const folder = await onService<ListPage>(`/messages?folder=${encodeURIComponent(gone.folder)}&limit=200`);
      expect(folder.messages.some((m) => m.uid === gone.uid)).toBe(false);
    }
    expect(app.browser.problems).toEqual([]);
  });
});

describe('help center', () => {
  it('loads when first opened (F1), finds, copies and leads to About', async () => {
    await openMail();
    const helpChunks = () =>
      page.evaluate(
        () =>
          performance.getEntriesByType('resource').filter((e) => /\/assets\/HelpCenter-[^/]*\.js$/.test(e.name)).length,
      );
    expect(await helpChunks()).toBe(0);
    await page.keyboard.press('F1');
    await page.waitForSelector('.help-center__title');
    expect(await helpChunks()).toBe(1);
    expect(new URL(page.url()).pathname).toBe('/help');
    await screenshots('help');

    await page.fill('.help-search__input', 'drafts');
    await page.waitForSelector('.help-article.is-open');
    await page.$eval('[data-help-topic="writing"]', (section) => section.scrollIntoView());
    await screenshots('help-articles');
    await page.fill('.help-search__input', '993');
    expect(await page.$$eval('[data-help-topic]', (s) => s.map((x) => x.getAttribute('data-help-topic')))).toEqual([
      'email-apps',
    ]);
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.origin });
    const server993 = page.locator('.connection-card', { hasText: 'Incoming mail (IMAP)' });
    const host = (await server993
      .locator('.connection-card__row')
      .first()
      .locator('.connection-card__text')
      .textContent())!;
    await server993.getByRole('button', { name: `Copy ${host}` }).click();
    await eventually(async () => (await page.evaluate(() => navigator.clipboard.readText())) === host, 'the copy');
    expect(await server993.getByRole('button', { name: `Copy ${host}` }).textContent()).toBe('Copied');
    await screenshots('help-email-apps');

    const aboutOpened = page.evaluate(
      () => new Promise<boolean>((resolve) => window.addEventListener('velmora:open-about', () => resolve(true))),
    );
    await page.click('.help-footer button');
    expect(await aboutOpened).toBe(true);
  });

  it.each([
    ['ka', 'ᲛᲝᲜᲐᲮᲐᲖᲔᲑᲘ', 'მონახაზებთან მუშაობა'],
    ['ru', 'черновики', 'Работа с черновиками'],
    ['ru', 'ЧЕРНОВИКИ', 'Работа с черновиками'],
  ])('in %s, %s finds its articles', async (locale, query, title) => {
    await page.evaluate((code) => window.localStorage.setItem('velmora-locale', code), locale);
    await page.goto(`${server.origin}/help`);
    await page.waitForSelector('.help-center__title');
    await page.fill('.help-search__input', query);
    expect(await page.$$eval('[data-help-topic]', (s) => s.map((x) => x.getAttribute('data-help-topic')))).toEqual([
      'getting-started',
      'writing',
    ]);
    const toggle = page.locator('.help-article__toggle', { hasText: title });
    expect(await toggle.getAttribute('aria-expanded')).toBe('true');
    if (locale === 'ka') await screenshots('help-ka');
  });
});
