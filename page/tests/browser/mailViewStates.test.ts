// The mail view in states a user reaches on an ordinary day: an ordinary window size (1280×860)
// with everything the sidebar can hold (the storage warning, the keyring note, a folder with
// subfolders, labels), where the folder tree keeps a usable height and the notes give way; and a
// service that fails a list load or a next page, which the list says and recovers from. Screenshots
// are kept under the tests' output.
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
  app = await startMailApp();
  ({ server, service, shell, page } = app);
});

afterAll(async () => {
  await app?.stop();
});

beforeEach(async () => {
  await app.reset();
});

interface Box {
  top: number;
  bottom: number;
  height: number;
}

async function box(selector: string): Promise<Box | null> {
  return page.evaluate((sel) => {
    const element = document.querySelector(sel);
    if (!element) return null;
    const r = element.getBoundingClientRect();
    return { top: r.top, bottom: r.bottom, height: r.height };
  }, selector);
}

describe('the sidebar at 1280×860', () => {
  it('keeps the folder tree usable and scrolling beside the storage warning and the keyring note', async () => {
    const [ada] = await storeSignedIn(page, service, shell, [ADA]);
    const tree = (await service.call('GET', '/api/dedi/folders', undefined, ada!.token)).json as unknown[];
    const child = (name: string) => ({
      name: `Clients/${name}`,
      displayName: name,
      messageCount: 0,
      unreadCount: 0,
      children: [],
    });
    const clients = {
      name: 'Clients',
      displayName: 'Clients',
      messageCount: 0,
      unreadCount: 0,
      children: ['Alpha', 'Beta', 'Gamma', 'Delta'].map(child),
    };
    const receipts = { name: 'Receipts', displayName: 'Receipts', messageCount: 0, unreadCount: 0, children: [] };
    const folders = [...tree, clients, receipts];
    await service.call('POST', '/__test/faults', {
      path: '/api/dedi/folders',
      status: 200,
      body: 'raw',
      text: JSON.stringify(folders),
      count: 50,
    });
    await service.call('POST', '/__test/faults', {
      path: '/api/dedi/quota',
      status: 200,
      body: 'raw',
      text: JSON.stringify({
        quota: { usedBytes: 930_000_000, limitBytes: 1_000_000_000, remainingBytes: 70_000_000, usedPercent: 93 },
      }),
      count: 50,
    });
    await page.setViewportSize({ width: 1280, height: 860 });
    await page.goto(`${server.origin}/inbox`);
    await page.waitForSelector('.desktop-root--dedi .app-shell');
    await page.waitForSelector('.quota-warning');
    await page.waitForSelector('.token-store-note');
    await eventually(async () => ((await page.$('text=Delta')) ? true : null), 'the subfolders');
    await page.waitForTimeout(400);
    mkdirSync(OUTPUT, { recursive: true });
    await page.screenshot({ path: join(OUTPUT, 'sidebar-1280x860-notes.png') });

    // The folders have the room between the profile and the compose button, far more than the
    // standard folders need; the notes come after the last folder in the same scrolling area.
    const room = (await box('.sidebar__scroll'))!;
    expect(room.height).toBeGreaterThanOrEqual(480);
    expect(
      await page.$$eval('.sidebar__scroll .quota-warning, .sidebar__scroll .token-store-note', (l) => l.length),
    ).toBe(2);
    const shownTree = (await box('.folder-list'))!;
    const notes = (await box('.sidebar__notes'))!;
    expect(notes.top).toBeGreaterThanOrEqual(shownTree.bottom - 1);
    // Scrolled to its end, the area shows the last subfolder and the whole warning.
    await page.$eval('.sidebar__scroll', (area) => area.scrollTo({ top: area.scrollHeight }));
    await page.waitForTimeout(200);
    await page.screenshot({ path: join(OUTPUT, 'sidebar-1280x860-notes-scrolled.png') });
    const after = (await box('.sidebar__scroll'))!;
    const warning = (await box('.quota-warning'))!;
    expect(warning.top).toBeGreaterThanOrEqual(after.top);
    expect(warning.bottom).toBeLessThanOrEqual(after.bottom + 1);

    // The smallest window still leaves the folders a usable height.
    await page.setViewportSize({ width: 960, height: 640 });
    await page.$eval('.sidebar__scroll', (area) => area.scrollTo({ top: 0 }));
    await page.waitForTimeout(200);
    await page.screenshot({ path: join(OUTPUT, 'sidebar-960x640-notes.png') });
    expect((await box('.sidebar__scroll'))!.height).toBeGreaterThanOrEqual(240);
    await page.setViewportSize({ width: 1280, height: 800 });
  });
});

describe('a list the service fails', () => {
  async function startAda(): Promise<void> {
    await storeSignedIn(page, service, shell, [ADA]);
  }

  const rowCount = async () =>
    Number(await page.evaluate(() => document.querySelector('.email-list')?.getAttribute('data-row-count') ?? '0'));

  it('says so when nothing is cached, never that the folder is empty, and Try again loads it', async () => {
    await startAda();
    await service.call('POST', '/__test/faults', { path: '/api/dedi/messages', status: 503, count: 1000 });
    await page.goto(`${server.origin}/inbox`);
    await page.waitForSelector('.email-list__empty--failed');
    expect(await page.textContent('.email-list')).not.toContain('All caught up');
    expect(await page.textContent('.email-list__empty--failed')).toContain('Could not load messages');
    await page.screenshot({ path: join(OUTPUT, 'list-failed.png') });
    await service.call('DELETE', '/__test/faults');
    await page.click('.email-list__empty--failed button.email-list__retry');
    await eventually(async () => ((await rowCount()) > 5 ? true : null), 'the inbox rows');
  });

  it('a failed next page says "Could not load more", and Try again brings that same page', async () => {
    await startAda();
    await page.goto(`${server.origin}/inbox`);
    await eventually(async () => ((await rowCount()) > 5 ? true : null), 'the first page');
    const first = await rowCount();
    await service.call('POST', '/__test/faults', { path: '/api/dedi/messages', status: 503, count: 1 });
    await page.$eval('.email-list', (list) => list.scrollTo({ top: list.scrollHeight }));
    await page.waitForSelector('.email-list__more--failed');
    expect(await rowCount()).toBe(first);
    await page.$eval('.email-list', (list) => list.scrollTo({ top: list.scrollHeight }));
    await page.screenshot({ path: join(OUTPUT, 'list-more-failed.png') });
    await page.click('.email-list__more--failed button.email-list__retry');
    await eventually(async () => ((await rowCount()) > first ? true : null), 'the second page');
    expect(await page.$('.email-list__more--failed')).toBeNull();
  });
});
