// The settings frame and its Signatures, Templates and Advanced tabs in Chromium against the
// reference service: what a tab saves is what the service and the page's cache hold afterwards.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { Quota, Signature, Template } from '../../../types/dedi';
import { formatBytes } from '../../src/ui/format';
import { eventually, type PageServer } from './support/browser';
import type { Service } from './support/service';
import { startMailApp, type MailApp } from './support/mailApp';
import { storeSignedIn, type Session } from './support/accounts';

const ADA = { email: 'ada@corvane.test', password: 'demo-ada-2026' };
const OUTPUT = join(process.cwd(), '..', 'tests', 'out', 'screens');
const CACHE_PREFIX = 'velmora.desktop.mailcache.v1';

let app: MailApp;
let server: PageServer;
let service: Service;
let page: Page;
let ada: Session;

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
  // The first-run notification question has been answered.
  await page.evaluate(() => window.localStorage.setItem('velmora.desktop.notifications.onboarded', '1'));
});

async function onService<T>(path: string, method = 'GET', body?: unknown): Promise<T> {
  const answer = await service.call(method, `/api/dedi${path}`, body, ada.token);
  expect(answer.status).toBe(200);
  return answer.json as T;
}

async function openTab(path: string): Promise<void> {
  await page.goto(`${server.origin}${path}`);
  await page.waitForSelector('.set-card');
}

const headTitle = () => page.textContent('.settings__title');
const activeTab = () => page.textContent('.settings-nav__item.is-active');
const rowTitles = (): Promise<string[]> =>
  page.$$eval('.set-row .set-row__title > span:first-child', (rows) => rows.map((r) => r.textContent ?? ''));

// The page's stored cache record of Ada's mailbox, as compose reads it after a reload.
async function storedCache(): Promise<{
  signatures: Signature[];
  defaultInternalId: number | null;
  defaultExternalId: number | null;
} | null> {
  return page.evaluate(
    ([prefix, account]) => {
      const text = window.localStorage.getItem(`${prefix}:${account}`);
      return text ? JSON.parse(text) : null;
    },
    [CACHE_PREFIX, ada.account.accountId] as const,
  );
}

describe('settings frame', () => {
  it('the tab column changes the address and the head; an unknown tab is the profile; back leads to the mail', async () => {
    await openTab('/settings/nonsense');
    expect(await headTitle()).toBe('Profile');
    expect(await activeTab()).toBe('Profile');

    await page.click('.settings-nav__item:has-text("Signatures")');
    await page.waitForURL(`${server.origin}/settings/signatures`);
    expect(await headTitle()).toBe('Signatures');
    expect(await page.textContent('.settings__desc')).toBe('Reusable sign-offs you can drop into any message.');

    await page.click('.settings-nav__item:has-text("Blocked")');
    await page.waitForURL(`${server.origin}/settings/blocked`);
    expect(await headTitle()).toBe('Blocked senders');

    await page.click('.settings-nav__item:has-text("Profile")');
    await page.waitForURL(`${server.origin}/settings`);
    expect(await activeTab()).toBe('Profile');

    await page.goto(`${server.origin}/settings/advanced`);
    await page.waitForSelector('.settings-nav__item.is-active:has-text("Advanced")');
    expect(await headTitle()).toBe('Advanced');

    await page.click('button:has-text("Back to mail")');
    await page.waitForSelector('.email-row');
    expect(new URL(page.url()).pathname).toBe('/inbox');
    expect(await page.$('.settings')).toBeNull();
  });

  it('screenshots of the frame in both themes', async () => {
    mkdirSync(OUTPUT, { recursive: true });
    await openTab('/settings/signatures');
    await page.waitForSelector('.set-row');
    await page.screenshot({ path: join(OUTPUT, 'settings-signatures-light.png') });
    await page.evaluate(() => window.localStorage.setItem('velmora-theme', 'dark'));
    await openTab('/settings/advanced');
    await page.waitForSelector('.storage-meter');
    expect(await page.getAttribute('html', 'data-theme')).toBe('dark');
    await page.screenshot({ path: join(OUTPUT, 'settings-advanced-dark.png') });
    await page.$eval('.storage', (storage) => storage.closest('.set-card')!.scrollIntoView({ block: 'start' }));
    await page.screenshot({ path: join(OUTPUT, 'settings-advanced-dark-storage.png') });
    await openTab('/settings/templates');
    await page.waitForSelector('.set-row');
    await page.$eval('.settings-content', (column) => column.scrollTo(0, column.scrollHeight));
    await page.screenshot({ path: join(OUTPUT, 'settings-templates-dark.png') });
  });
});

describe('signatures', () => {
  it('a new signature chosen as the external default is on the service and in the cache compose reads', async () => {
    await openTab('/settings/signatures');
    const seeded = await onService<Signature[]>('/signatures');
    await eventually(async () => ((await rowTitles()).length === seeded.length ? true : null), 'the saved signatures');
    // Signatures exist, so the fresh form is not the default.
    expect(await page.isChecked('.switch__input')).toBe(false);

    await page.fill('input[placeholder="e.g. Client-facing"]', 'Partners');
    await page.fill('textarea.input--textarea', 'Kind regards,\nAda for Corvane');
    await page.click('button:has-text("Add signature")');
    await eventually(async () => ((await rowTitles()).includes('Partners') ? true : null), 'the new row');
    const created = (await onService<Signature[]>('/signatures')).find((s) => s.name === 'Partners')!;
    expect(created).toMatchObject({ body: 'Kind regards,\nAda for Corvane', isDefault: false });
    // The form is emptied once the list has been read again from the service.
    await eventually(
      async () => ((await page.inputValue('input[placeholder="e.g. Client-facing"]')) === '' ? true : null),
      'the form emptied',
    );
    expect(await page.textContent('.set-card__hint:has-text("saved")')).toBe(`${seeded.length + 1} signatures saved.`);

    await page.getByLabel('Default external signature').selectOption({ label: 'Partners' });
    await eventually(async () => {
      const prefs = await onService<{ defaultExternalSignatureId: number | null }>('/preferences');
      return prefs.defaultExternalSignatureId === created.id ? true : null;
    }, 'the external default on the service');

    // Written to storage on the next idle moment.
    const cache = await eventually(
      async () => {
        const record = await storedCache();
        return record && record.defaultExternalId === created.id && record.signatures.some((s) => s.id === created.id)
          ? record
          : null;
      },
      'the cache record with the new default',
      400,
    );
    expect(cache.signatures.find((s) => s.id === created.id)!.body).toBe('Kind regards,\nAda for Corvane');

    // Opened again, the tab reads the choice back.
    await openTab('/settings/signatures');
    await eventually(
      async () =>
        (await page.getByLabel('Default external signature').inputValue()) === String(created.id) ? true : null,
      'the external choice',
    );
  });
});

describe('templates', () => {
  it('a template is created, edited and deleted after confirmation, on the service each time', async () => {
    await openTab('/settings/templates');
    const seeded = await onService<Template[]>('/templates');
    await eventually(async () => ((await rowTitles()).length === seeded.length ? true : null), 'the saved templates');

    const add = page.locator('button:has-text("Add template")');
    await page.fill('input[placeholder="e.g. Product introduction"]', 'Renewal');
    expect(await add.isDisabled()).toBe(true);
    await page.fill('input[placeholder="Message subject (optional)"]', 'Your renewal');
    await page.getByLabel('Category').selectOption('sales');
    await add.click();
    await eventually(async () => ((await rowTitles()).includes('Renewal') ? true : null), 'the new row');
    let renewal = (await onService<Template[]>('/templates')).find((t) => t.name === 'Renewal')!;
    expect(renewal).toMatchObject({ subject: 'Your renewal', body: '', category: 'sales' });
    const row = page.locator('.set-row', { hasText: 'Renewal' });
    expect(await row.locator('.chip').textContent()).toBe('Sales');
    expect(await row.locator('.set-row__count').textContent()).toBe('0 uses');

    await row.locator('button[aria-label="Edit template"]').click();
    expect(await page.textContent('.set-card__title >> nth=0')).toBe('Edit template');
    await page.fill('textarea[placeholder="Write the reusable message…"]', 'Thanks for staying with us.');
    await page.click('button:has-text("Update")');
    await page.waitForSelector('.set-card__title:text-is("New template")');
    renewal = (await onService<Template[]>('/templates')).find((t) => t.id === renewal.id)!;
    expect(renewal.body).toBe('Thanks for staying with us.');
    expect(await row.locator('.set-row__pre').textContent()).toBe('Thanks for staying with us.');

    await row.locator('button[aria-label="Delete template"]').click();
    const dialog = page.locator('[role="dialog"]');
    expect(await dialog.textContent()).toContain('Delete the “Renewal” template? This can’t be undone.');
    await dialog.locator('button:has-text("Delete")').click();
    await page.waitForSelector('[role="dialog"]', { state: 'detached' });
    expect(await rowTitles()).not.toContain('Renewal');
    expect((await onService<Template[]>('/templates')).map((t) => t.id)).not.toContain(renewal.id);
  });
});

describe('advanced', () => {
  it('the storage card shows what the service reports', async () => {
    await openTab('/settings/advanced');
    const { quota } = await onService<{ quota: Quota }>('/quota');
    await page.waitForSelector('.storage-meter');
    expect(await page.textContent('.storage__legend')).toBe(
      `${formatBytes(quota.usedBytes)} of ${formatBytes(quota.limitBytes)} used (${quota.usedPercent}%)`,
    );
    expect(await page.textContent('.storage__remaining')).toBe(`${formatBytes(quota.remainingBytes)} remaining`);
    const width = await page.$eval('.storage-meter__fill', (fill) => (fill as HTMLElement).style.width);
    expect(width).toBe(`${quota.usedPercent}%`);
    // Ada's mailbox is a little over three quarters full.
    expect(await page.getAttribute('.storage-meter', 'class')).toBe('storage-meter is-warning');
  });

  it('turning the external-mail warning on shows the banner on the open message without a reload', async () => {
    await onService('/preferences', 'POST', { warnExternalEmail: false });
    const delivered = await service.call('POST', '/__test/deliver', {
      to: ADA.email,
      from: 'Margaret <margaret@fernhill.test>',
      subject: 'Quarterly figures from Fernhill',
      text: 'Numbers attached.',
    });
    const { uuid } = (delivered.json as { delivered: { uuid: string }[] }).delivered[0]!;
    await page.goto(`${server.origin}/email/${uuid}`);
    await page.waitForSelector('.reading-pane .sender-block, .reading-pane');
    await page.waitForSelector('text=Quarterly figures from Fernhill');
    expect(await page.$('.reading-external')).toBeNull();
    await page.evaluate(() => ((window as unknown as { stillHere: boolean }).stillHere = true));

    await page.click('.sidebar-profile');
    await page.click('.settings-nav__item:has-text("Advanced")');
    const toggle = page.getByRole('switch', { name: /Warn me when the email is external/ });
    await eventually(async () => ((await toggle.isChecked()) ? null : true), 'the switch read as off');
    await toggle.click({ force: true });
    await eventually(async () => {
      const prefs = await onService<{ warnExternalEmail: boolean }>('/preferences');
      return prefs.warnExternalEmail ? true : null;
    }, 'the warning saved on the service');

    await page.click('button:has-text("Back to mail")');
    await page.locator('.email-row', { hasText: 'Quarterly figures from Fernhill' }).first().click();
    await page.waitForSelector('.reading-external');
    expect(await page.textContent('.reading-external')).toContain('outside corvane.test');
    expect(await page.evaluate(() => (window as unknown as { stillHere?: boolean }).stillHere)).toBe(true);
  });

  it('clearing the cache empties the stored cache and reloads the page', async () => {
    await openTab('/settings/advanced');
    await eventually(async () => ((await storedCache()) ? true : null), 'a stored cache record', 400);
    await page.evaluate(() => ((window as unknown as { stillHere: boolean }).stillHere = true));
    const reloaded = page.waitForEvent('load');
    await page.click('button:has-text("Clear cache")');
    await page.waitForSelector('text=Cache cleared. Reloading mail…');
    await reloaded;
    await page.waitForSelector('.set-card');
    expect(await page.evaluate(() => (window as unknown as { stillHere?: boolean }).stillHere)).toBeUndefined();
    expect(new URL(page.url()).pathname).toBe('/settings/advanced');
  });
});
