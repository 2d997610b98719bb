// The organising-mail settings in Chromium against the reference service: what is set in a tab is
// what the service applies when mail arrives.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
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

interface Delivered {
  folder: string;
  uid: number;
}

beforeAll(async () => {
  app = await startMailApp();
  ({ server, service, page } = app);
});

afterAll(async () => {
  await app?.stop();
});

beforeEach(async () => {
  await app.reset();
  [ada] = (await storeSignedIn(page, service, app.shell, [ADA])) as [Session];
  // The first-run notification question is not what these tests are about.
  await page.evaluate(() => window.localStorage.setItem('velmora.desktop.notifications.onboarded', '1'));
});

async function openTab(tab: string): Promise<void> {
  await page.goto(`${server.origin}/settings/${tab}`);
  await page.waitForSelector('.set-card');
}

async function deliver(from: string, subject: string): Promise<Delivered> {
  const answer = await service.call('POST', '/__test/deliver', { to: ADA.email, from, subject, text: 'Hello.' });
  expect(answer.status).toBe(200);
  return (answer.json as { delivered: Delivered[] }).delivered[0]!;
}

async function onService<T>(path: string): Promise<T> {
  return (await service.call('GET', `/api/dedi${path}`, undefined, ada.token)).json as T;
}

async function subjectsIn(folder: string): Promise<string[]> {
  const list = await onService<{ messages: { subject: string }[] }>(
    `/messages?folder=${encodeURIComponent(folder)}&page=1`,
  );
  return list.messages.map((m) => m.subject);
}

async function outbox(): Promise<{ recipients: string[]; subject: string; autoSubmitted: boolean }[]> {
  return ((await service.call('GET', '/__test/outbox')).json as { messages: never[] }).messages;
}

const rowTitles = (): Promise<string[]> =>
  page.$$eval('.set-row .set-row__title', (rows) => rows.map((r) => (r.textContent ?? '').trim()));

describe('organising mail', () => {
  it('a rule created in the tab moves a matching message into its folder at delivery', async () => {
    await openTab('rules');
    await page.waitForSelector('.rule-summary');
    await page.fill('input[placeholder="e.g. Invoices to Finance"]', 'Launch plans');
    await page.selectOption('select[aria-label="Field"]', 'subject');
    await page.fill('input[aria-label="Value"]', 'launch plan');
    await page.selectOption('select[aria-label="Folder"]', 'Projects/Launch');
    await page.click('button:has-text("Create rule")');
    await page.waitForSelector('.rule-summary:has-text("launch plan")');
    expect(await page.textContent('.rule-summary:has-text("launch plan")')).toBe(
      'If Subject Contains “launch plan” → Move to folder Launch',
    );

    const moved = await deliver('Pat Outside <pat@outside.test>', 'Draft launch plan, v2');
    expect(moved.folder).toBe('Projects/Launch');
    expect(await subjectsIn('Projects/Launch')).toContain('Draft launch plan, v2');
    const kept = await deliver('Pat Outside <pat@outside.test>', 'Lunch on Friday');
    expect(kept.folder).toBe('INBOX');
  });

  it('a contacts-only auto-reply answers a contact and not a stranger', async () => {
    await openTab('contacts');
    await page.fill('input[placeholder="Email"]', '  friend@far.test ');
    await page.fill('input[placeholder="Name (optional)"]', 'Far Friend');
    await page.click('button:has-text("Add contact")');
    await eventually(async () => ((await rowTitles()).includes('Far Friend') ? true : null), 'the new contact');

    await page.click('.settings-nav__item:has-text("Auto-reply")');
    await page.waitForSelector('text=Automatic reply');
    await page.click('label.switch:has-text("Enable auto-reply")');
    await page.fill('input[placeholder="Out of Office"]', 'Away this week');
    await page.fill('textarea', 'I am away until Monday.');
    await page.click('label.switch:has-text("Only reply to contacts")');
    await page.click('.set-card__actions button:has-text("Save")');
    await page.waitForSelector('.set-note--success:has-text("Auto-reply saved")');
    expect(await onService('/auto-reply')).toMatchObject({
      enabled: true,
      subject: 'Away this week',
      contactsOnly: true,
    });

    await service.call('DELETE', '/__test/outbox');
    await deliver('stranger@elsewhere.test', 'Hi there');
    await deliver('Far Friend <friend@far.test>', 'Are you around?');
    const sent = await outbox();
    expect(sent.map((m) => m.recipients)).toEqual([['friend@far.test']]);
    expect(sent[0]).toMatchObject({ subject: 'Away this week', autoSubmitted: true });
  });

  it('stops at ten labels, shows new labels in the sidebar at once, and takes one again after a delete', async () => {
    await openTab('labels');
    await eventually(async () => ((await rowTitles()).length === 4 ? true : null), 'the seeded labels');
    const name = page.locator('input[placeholder="Label name"]');
    for (let i = 1; i <= 6; i++) {
      await name.fill(`Batch ${i}`);
      await name.press('Enter');
      await eventually(async () => ((await rowTitles()).length === 4 + i ? true : null), `label ${i}`);
    }
    expect(await page.textContent('.sidebar__section:has-text("Labels")')).toContain('Batch 6');
    expect(await name.isDisabled()).toBe(true);
    expect(await page.isDisabled('button:has-text("Add label")')).toBe(true);
    await page.waitForSelector('text=You’ve reached the maximum of 10 labels. Delete one to add another.');
    expect((await onService<unknown[]>('/labels')).length).toBe(10);
    mkdirSync(OUTPUT, { recursive: true });
    await page.screenshot({ path: join(OUTPUT, 'settings-labels-full-light.png') });

    await page.locator('.set-row', { hasText: 'Batch 6' }).locator('[aria-label="Delete label"]').click();
    await eventually(async () => ((await onService<unknown[]>('/labels')).length === 9 ? true : null), 'deleted');
    expect(await name.isDisabled()).toBe(false);
    expect(await page.textContent('.sidebar__section:has-text("Labels")')).not.toContain('Batch 6');
  });

  it('a sender blocked from the reading pane is listed, filtered to Junk, and back in the inbox once unblocked', async () => {
    const first = await deliver('Pat Outside <pat@outside.test>', 'Hello from Pat');
    expect(first.folder).toBe('INBOX');
    await page.goto(`${server.origin}/inbox`);
    await page.locator('.email-row', { hasText: 'Hello from Pat' }).first().locator('.email-row__open').click();
    await page.click('.reading-toolbar [aria-label="More"]');
    await page.click('[role="menuitem"]:has-text("Block sender")');
    await page.click('[role="dialog"] button:has-text("Block sender")');
    await eventually(
      async () =>
        (await onService<{ email: string }[]>('/blocked-senders')).some((b) => b.email === 'pat@outside.test')
          ? true
          : null,
      'blocked on the service',
    );

    await openTab('blocked');
    await eventually(async () => ((await rowTitles()).includes('pat@outside.test') ? true : null), 'the row');
    expect((await deliver('pat@outside.test', 'Pat again')).folder).not.toBe('INBOX');

    await page.locator('.set-row', { hasText: 'pat@outside.test' }).locator('button:has-text("Unblock")').click();
    await eventually(async () => (!(await rowTitles()).includes('pat@outside.test') ? true : null), 'row gone');
    expect((await onService<{ email: string }[]>('/blocked-senders')).map((b) => b.email)).not.toContain(
      'pat@outside.test',
    );
    expect((await deliver('pat@outside.test', 'Pat once more')).folder).toBe('INBOX');
  });

  it('looks right in both themes', async () => {
    mkdirSync(OUTPUT, { recursive: true });
    for (const theme of ['light', 'dark'] as const) {
      await page.evaluate((t) => window.localStorage.setItem('velmora-theme', t), theme);
      for (const tab of ['labels', 'rules', 'blocked', 'contacts', 'autoreply']) {
        await openTab(tab);
        await page.waitForSelector('.set-row, .set-empty, .switch');
        await page.waitForTimeout(400);
        await page.screenshot({ path: join(OUTPUT, `settings-${tab}-${theme}.png`) });
      }
      await openTab('labels');
      await page.waitForSelector('.set-row');
      await page.click('[aria-label="Pick a colour"]');
      await page.waitForSelector('.color-popover');
      await page.screenshot({ path: join(OUTPUT, `settings-labels-picker-${theme}.png`) });
    }
  }, 180_000);
});
