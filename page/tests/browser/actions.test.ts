// Actions on mail in Chromium against the reference service: each one changes the view at once and
// the service's state afterwards; a refused one comes back and the list is read again.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { eventually, type PageServer } from './support/browser';
import type { Service } from './support/service';
import type { ShellShim } from './support/shell';
import { startMailApp, type MailApp } from './support/mailApp';
import { storeSignedIn, type Session } from './support/accounts';

const ADA = { email: 'ada@corvane.test', password: 'demo-ada-2026' };

let server: PageServer;
let service: Service;
let shell: ShellShim;
let page: Page;
let ada: Session;

interface Summary {
  uid: number;
  subject: string;
  isRead: boolean;
  isFlagged: boolean;
}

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
  [ada] = (await storeSignedIn(page, service, shell, [ADA])) as [Session];
});

async function open(path: string): Promise<void> {
  await page.goto(`${server.origin}${path}`);
  await page.waitForSelector('.email-row');
}

async function listOnService(folder: string, filter = ''): Promise<{ total: number; messages: Summary[] }> {
  const query = `folder=${encodeURIComponent(folder)}&page=1${filter ? `&filter=${filter}` : ''}`;
  return (await service.call('GET', `/api/dedi/messages?${query}`, undefined, ada.token)).json as never;
}

async function shownSubjects(): Promise<string[]> {
  return page.$$eval('.email-row .email-row__subject', (list) => list.map((s) => s.textContent ?? ''));
}

async function rowCount(): Promise<number> {
  return Number(await page.evaluate(() => document.querySelector('.email-list')?.getAttribute('data-row-count')));
}

function row(subject: string) {
  return page.locator('.email-row', { has: page.locator('.email-row__subject', { hasText: subject }) }).first();
}

describe('actions on mail', () => {
  it('marking read under the unread filter takes the row out of the list, and the service has it read', async () => {
    await open('/inbox');
    await page.click('.list-filters >> text=Unread');
    await eventually(
      async () => ((await rowCount()) === (await listOnService('INBOX', 'unread')).total ? true : null),
      'unread rows',
    );
    const [first] = await shownSubjects();
    await row(first!).locator('.email-row__check').click();
    await page.click('.bulk-bar [aria-label="Mark as read"]');
    expect(await shownSubjects()).not.toContain(first);
    await eventually(
      async () => ((await listOnService('INBOX', 'unread')).messages.some((m) => m.subject === first) ? null : true),
      'read on the service',
    );
  });

  it('unstarring in Favorites takes the row out and lowers the total', async () => {
    await open('/favorites');
    const before = await rowCount();
    const [first] = await shownSubjects();
    await row(first!).locator('.email-row__star').click();
    await eventually(async () => ((await rowCount()) === before - 1 ? true : null), 'the row gone');
    expect(await shownSubjects()).not.toContain(first);
    await eventually(async () => {
      const inbox = await listOnService('INBOX');
      const found = inbox.messages.find((m) => m.subject === first);
      return found && !found.isFlagged ? true : null;
    }, 'unstarred on the service');
  });

  it('moving rows already in the chosen folder only clears the selection', async () => {
    await open('/favorites');
    const inboxRows = (await listOnService('INBOX')).messages.filter((m) => m.isFlagged).map((m) => m.subject);
    const subject = (await shownSubjects()).find((s) => inboxRows.includes(s));
    expect(subject).toBeTruthy();
    const before = await rowCount();
    await row(subject!).locator('.email-row__check').click();
    await page.click('.bulk-bar [aria-label="Move to folder"]');
    await page.click('.popover--bulk >> text=Inbox');
    await page.waitForSelector('.bulk-bar', { state: 'detached' });
    expect(await rowCount()).toBe(before);
  });

  it('moving to Trash asks first, then the rows leave and land in Trash on the service', async () => {
    await open('/inbox');
    const [a, b] = await shownSubjects();
    await row(a!).locator('.email-row__check').click();
    await row(b!).locator('.email-row__check').click();
    await page.click('.bulk-bar [aria-label="Move to Trash"]');
    expect(await page.textContent('.confirm-modal')).toContain('Move 2 selected messages to Trash?');
    await page.click('.confirm-modal__confirm');
    await page.waitForSelector('.confirm-modal', { state: 'detached' });
    expect(await shownSubjects()).not.toContain(a);
    await eventually(async () => {
      const trash = (await listOnService('Trash')).messages.map((m) => m.subject);
      return trash.includes(a!) && trash.includes(b!) ? true : null;
    }, 'both in Trash');
  });

  it('a move the service refuses puts the rows back by reading the list again', async () => {
    await open('/inbox');
    const [a] = await shownSubjects();
    await service.call('POST', '/__test/faults', { path: '/api/dedi/action/move', status: 500, count: 1 });
    await row(a!).locator('.email-row__check').click();
    await page.click('.bulk-bar [aria-label="Move to folder"]');
    await page.click('.popover--bulk >> text=Archive');
    await eventually(async () => ((await shownSubjects()).includes(a!) ? true : null), 'the row back');
    expect((await listOnService('INBOX')).messages.some((m) => m.subject === a)).toBe(true);
  });

  it('the Delete key asks to delete the open message; confirming removes it from the service', async () => {
    await open('/inbox');
    const [a] = await shownSubjects();
    await row(a!).locator('.email-row__open').click();
    await page.waitForSelector('.reading-subject__text');
    await page.keyboard.press('Delete');
    expect(await page.textContent('.confirm-modal')).toContain('Delete permanently?');
    await page.click('.confirm-modal__confirm');
    await eventually(async () => ((await shownSubjects()).includes(a!) ? null : true), 'the row gone');
    await eventually(
      async () => ((await listOnService('INBOX')).messages.some((m) => m.subject === a) ? null : true),
      'deleted on the service',
    );
    expect(new URL(page.url()).pathname).toBe('/inbox');
  });

  async function openMessage(subject: string): Promise<void> {
    await row(subject).locator('.email-row__open').click();
    await eventually(
      async () => ((await page.textContent('.reading-subject__text')) === subject ? true : null),
      `${subject} open`,
    );
  }

  const toolbar = (label: string) => page.locator(`.reading-toolbar [aria-label="${label}"]`);

  it('from the reading pane: moving, reporting spam and taking it back, each checked on the service', async () => {
    await open('/inbox');
    const [a, b] = await shownSubjects();
    await openMessage(a!);
    await toolbar('Move').click();
    await page.click('.popover--move >> text=Archive');
    await eventually(async () => ((await shownSubjects()).includes(a!) ? null : true), 'moved out of the list');
    expect(await page.locator('.reading-subject__text').count()).toBe(0);
    await eventually(
      async () => ((await listOnService('Archive')).messages.some((m) => m.subject === a) ? true : null),
      'in Archive',
    );

    await openMessage(b!);
    await toolbar('Report spam').click();
    await page.click('.confirm-modal__confirm');
    await eventually(
      async () => ((await listOnService('Junk')).messages.some((m) => m.subject === b) ? true : null),
      'in Junk',
    );

    await open('/spam');
    await openMessage(b!);
    await toolbar('Not spam').click();
    await page.click('.confirm-modal__confirm');
    await eventually(
      async () => ((await listOnService('INBOX')).messages.some((m) => m.subject === b) ? true : null),
      'back in the inbox',
    );
  });

  it('from the reading pane: marking unread and read again', async () => {
    await open('/inbox');
    const read = (await listOnService('INBOX')).messages.find((m) => m.isRead)!;
    await openMessage(read.subject);
    await toolbar('More').click();
    await page.click('.popover--reading-more >> text=Mark as unread');
    await eventually(
      async () => ((await row(read.subject).getAttribute('class'))?.includes('is-unread') ? true : null),
      'the row unread',
    );
    await eventually(
      async () => ((await listOnService('INBOX', 'unread')).messages.some((m) => m.uid === read.uid) ? true : null),
      'unread on the service',
    );
    await toolbar('More').click();
    await page.click('.popover--reading-more >> text=Mark as read');
    await eventually(
      async () => ((await listOnService('INBOX', 'unread')).messages.some((m) => m.uid === read.uid) ? null : true),
      'read on the service',
    );
  });

  it('a refused move brings the open message back and reads the lists again', async () => {
    await open('/inbox');
    const [a] = await shownSubjects();
    await openMessage(a!);
    await service.call('POST', '/__test/faults', { path: '/api/dedi/action/move', status: 500, count: 1 });
    await toolbar('Move').click();
    await page.click('.popover--move >> text=Archive');
    await eventually(
      async () => ((await page.textContent('.reading-subject__text').catch(() => null)) === a ? true : null),
      'shown again',
    );
    await eventually(async () => ((await shownSubjects()).includes(a!) ? true : null), 'the row back');
    expect((await listOnService('Archive')).messages.some((m) => m.subject === a)).toBe(false);
  });
});
