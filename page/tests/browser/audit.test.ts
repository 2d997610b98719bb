// The accessibility audit of every screen, in both themes: axe-core's WCAG 2.2 A and AA rules and
// its best practices, run in Chromium over the login screen, the mail view (list, reading pane,
// empty and failed states), compose, the sending bar and the outbox, free up space, each settings
// tab, help, About and every dialog and popover.
// Nothing of serious or critical impact may be found; what remains of lesser impact is listed below
// with the reason it stays.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { SETTINGS_TABS } from '../../src/core/routes';
import { audit, type Finding } from './support/axe';
import { eventually, type PageServer } from './support/browser';
import type { Service } from './support/service';
import { startMailApp, type MailApp } from './support/mailApp';
import { storeSignedIn } from './support/accounts';

const ADA = { email: 'ada@corvane.test', password: 'demo-ada-2026' };
const GRACE = { email: 'grace@corvane.test', password: 'demo-grace-2026' };

// Findings below serious impact that stay, by rule, with the reason.
const ACCEPTED: Readonly<Record<string, string>> = {};

let app: MailApp;
let server: PageServer;
let service: Service;
let page: Page;

beforeAll(async () => {
  app = await startMailApp();
  ({ server, service, page } = app);
});

afterAll(async () => {
  await app?.stop();
});

beforeEach(async () => {
  await app.reset();
});

async function setTheme(theme: 'light' | 'dark'): Promise<void> {
  await page.evaluate((t) => {
    // Colours change at once, so contrast is measured on the settled theme (a constructed sheet,
    // which the page's style policy does not govern).
    const still = new CSSStyleSheet();
    still.replaceSync('*, *::before, *::after { transition: none !important; animation: none !important; }');
    document.adoptedStyleSheets = [
      ...document.adoptedStyleSheets.filter((s) => !s.cssRules[0]?.cssText.includes('transition: none')),
      still,
    ];
    document.documentElement.setAttribute('data-theme', t);
    document.documentElement.style.colorScheme = t;
  }, theme);
  // Two frames: styles recomputed and painted.
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

function describeFinding(state: string, f: Finding): string {
  return `${state}: ${f.impact} ${f.rule} (${f.help}) at ${f.targets.slice(0, 3).join(' | ')}\n    ${f.summary.split('\n').slice(0, 4).join(' ')}`;
}

// Audits what is on screen in both themes (the light one last, as the page was), and collects
// every finding that is serious or critical, or of lesser impact and not accepted above.
async function check(state: string, problems: string[]): Promise<void> {
  const before = await page.evaluate(() => document.documentElement.getAttribute('data-theme') ?? 'light');
  for (const theme of ['dark', 'light'] as const) {
    await setTheme(theme);
    for (const finding of await audit(page)) {
      const serious = finding.impact === 'serious' || finding.impact === 'critical';
      if (serious || !(finding.rule in ACCEPTED)) problems.push(describeFinding(`${state} (${theme})`, finding));
    }
  }
  await setTheme(before === 'dark' ? 'dark' : 'light');
}

function expectNone(problems: string[]): void {
  expect(problems, problems.join('\n')).toEqual([]);
}

async function signedIn(path: string, ready: string): Promise<void> {
  await storeSignedIn(page, service, app.shell, [ADA]);
  await page.goto(`${server.origin}${path}`);
  await page.waitForSelector(ready);
}

async function openFirstMessage(subject?: string): Promise<void> {
  const row = subject
    ? page.locator('.email-row', { has: page.locator('.email-row__subject', { hasText: subject }) }).first()
    : page.locator('.email-row').first();
  await row.locator('.email-row__open').click();
  await page.waitForSelector('.reading-toolbar');
  await page.waitForSelector('.email-frame');
}

describe('the audit', () => {
  it('the login screen: sign-in, a failure, the code step', async () => {
    const problems: string[] = [];
    await page.goto(`${server.origin}/`);
    await page.waitForSelector('.desktop-login');
    await check('login', problems);

    await page.fill('#desktop-email', ADA.email);
    await page.fill('#desktop-password', 'not the password');
    await page.click('.c-auth-stage__panel--login button[type="submit"]');
    await page.waitForSelector('.login-error');
    await check('login failed', problems);

    await page.fill('#desktop-email', GRACE.email);
    await page.fill('#desktop-password', GRACE.password);
    await page.click('.c-auth-stage__panel--login button[type="submit"]');
    await page.waitForSelector('.c-auth-stage[data-two-factor-pending="true"]');
    await check('login code step', problems);
    expectNone(problems);
  });

  it('the mail view: list with the storage warning, reading pane, image preview, empty and failed states', async () => {
    const problems: string[] = [];
    const quota = { usedBytes: 930_000_000, limitBytes: 1_000_000_000, remainingBytes: 70_000_000, usedPercent: 93 };
    await service.call('POST', '/__test/faults', {
      path: '/api/dedi/quota',
      status: 200,
      body: 'raw',
      text: JSON.stringify({ quota }),
      count: 1000,
    });
    await signedIn('/inbox', '.email-row');
    await page.waitForSelector('.quota-warning');
    await check('mail list', problems);

    await openFirstMessage('Photos from the workshop');
    await page.waitForSelector('.attachment-card');
    await check('reading pane', problems);

    await page.locator('.attachment-card__thumb').first().click();
    await page.waitForSelector('.img-preview');
    await check('image preview', problems);
    await page.keyboard.press('Escape');

    // A search that finds nothing: the empty list.
    await page.fill('.list-search__input', 'zzqqxx nothing here');
    await page.waitForSelector('.email-list__empty');
    await check('empty list', problems);
    expectNone(problems);
  });

  it('the mail view when the service fails: the list and the message', async () => {
    const problems: string[] = [];
    await signedIn('/inbox', '.email-row');
    await service.call('POST', '/__test/faults', { path: '/api/dedi/message/*', status: 500, count: 100 });
    await page.locator('.email-row__open').first().click();
    await page.waitForSelector('.reading-pane--state[role="alert"]');
    await check('message failed', problems);

    await service.call('DELETE', '/__test/faults');
    await page.evaluate(() => window.localStorage.clear());
    await storeSignedIn(page, service, app.shell, [ADA]);
    await service.call('POST', '/__test/faults', { path: '/api/dedi/messages', status: 500, count: 100 });
    await page.goto(`${server.origin}/sent`);
    await page.waitForSelector('.email-list__empty--failed');
    await check('list failed', problems);
    expectNone(problems);
  });

  it('the dialogs and popovers of the mail view', async () => {
    const problems: string[] = [];
    await signedIn('/inbox', '.email-row');
    await openFirstMessage();

    const popovers: [string, string, string][] = [
      ['move menu', '.reading-toolbar .toolbar-btn[aria-label="Move"]', '.move-menu'],
      ['more menu', '.reading-toolbar .toolbar-btn[aria-label="More"]', '.popover--reading-more'],
      ['labels popover', '.sender-block [aria-label="Add label"]', '.labels-popover'],
      ['sender details', '.sender-block__details-btn', '.sender-details'],
      ['language menu', '.language-menu__trigger', '.popover--language'],
      ['window menu', '.desktop-chrome__menu-btn', '.desktop-chrome__menu-list'],
    ];
    for (const [name, opener, shown] of popovers) {
      await page.click(opener);
      await page.waitForSelector(shown);
      await check(name, problems);
      await page.keyboard.press('Escape');
      await page.waitForSelector(shown, { state: 'detached' });
    }

    await page.click('.reading-toolbar .toolbar-btn[aria-label="More"]');
    await page.click('.popover--reading-more >> text=Block sender');
    await page.waitForSelector('.confirm-modal');
    await check('block sender', problems);
    await page.keyboard.press('Escape');

    await page.click('.reading-toolbar .toolbar-btn[aria-label="Delete"]');
    await page.waitForSelector('.confirm-modal');
    await check('delete confirmation', problems);
    await page.keyboard.press('Escape');

    // The selection's bar and its menus.
    await page.locator('.email-row__check').nth(1).click();
    await page.waitForSelector('.bulk-bar');
    await check('bulk bar', problems);
    await page.click('.bulk-btn[aria-label="Move to folder"]');
    await page.waitForSelector('.popover--bulk');
    await check('bulk move menu', problems);
    await page.keyboard.press('Escape');
    await page.click('.bulk-btn[aria-label="More"]');
    await page.waitForSelector('.popover--more');
    await check('bulk more menu', problems);
    await page.keyboard.press('Escape');
    await page.click('.bulk-bar__clear');

    await page.click('.sidebar__footer >> text=Log out all accounts');
    await page.waitForSelector('.confirm-modal');
    await check('log out confirmation', problems);
    await page.keyboard.press('Escape');

    await page.click('.rail-account', { button: 'right' });
    await page.waitForSelector('.confirm-modal');
    await check('remove account confirmation', problems);
    await page.keyboard.press('Escape');

    await page.evaluate(() => window.dispatchEvent(new Event('velmora:open-about')));
    await page.waitForSelector('.about-modal');
    await check('About over the mail view', problems);
    await page.keyboard.press('Escape');
    expectNone(problems);
  });

  it('the first-run question about notifications', async () => {
    const problems: string[] = [];
    await storeSignedIn(page, service, app.shell, [ADA]);
    await page.evaluate(() => window.localStorage.removeItem('velmora.desktop.notifications.onboarded'));
    await page.goto(`${server.origin}/inbox`);
    await page.waitForSelector('.desktop-notify-prompt');
    await check('notification question', problems);
    expectNone(problems);
  });

  it('compose', async () => {
    const problems: string[] = [];
    await signedIn('/compose', '.compose-pane');
    await check('compose', problems);
    expectNone(problems);
  });

  it('sending and storage: the undo bar, a refused send, the outbox and free up space', async () => {
    const problems: string[] = [];
    await storeSignedIn(page, service, app.shell, [ADA]);
    await page.evaluate(() => {
      window.localStorage.setItem('velmora.desktop.notifications.onboarded', '1');
      window.localStorage.setItem('velmora.desktop.undoSendSeconds', '30');
    });
    const write = async (subject: string) => {
      await page.goto(`${server.origin}/compose`);
      await page.waitForSelector('.compose-pane');
      await page.fill('#compose-to', 'grace@corvane.test');
      await page.fill('#compose-subject', subject);
      await page.click('.compose-send');
      await page.waitForSelector('.compose-pane', { state: 'detached' });
    };
    await write('Taken back');
    await page.waitForSelector('.sending-bar >> text=Undo');
    await check('undo-send bar', problems);
    await page.click('.sending-bar button:has-text("Undo")');
    await page.waitForSelector('.compose-pane');

    await page.evaluate(() => window.localStorage.setItem('velmora.desktop.undoSendSeconds', '0'));
    await service.call('POST', '/__test/faults', {
      path: '/api/mobile/dedi/send',
      status: 400,
      text: 'Invalid To address: nobody@',
    });
    await write('Refused');
    await page.waitForSelector('.sending-bar--warning');
    await check('send refused', problems);
    await page.click('.outbox-item');
    await page.waitForSelector('.outbox-entry');
    await check('outbox', problems);
    await page.keyboard.press('Escape');

    await page.click('.quota-warning__more');
    await page.waitForSelector('.free-space__row');
    await check('free up space', problems);
    await page.locator('.free-space__row input[type="checkbox"]').first().check();
    await page.click('.free-space__delete');
    await page.waitForSelector('.free-space__confirm');
    await check('free up space confirmation', problems);
    expectNone(problems);
  });

  it('every settings tab, help and About', async () => {
    const problems: string[] = [];
    await signedIn('/settings/profile', '.set-card');
    for (const tab of SETTINGS_TABS) {
      await page.goto(`${server.origin}/settings/${tab}`);
      await page.waitForSelector('.set-card');
      // Each tab's own loading is over.
      await eventually(
        () => page.evaluate(() => document.querySelectorAll('.spinner').length === 0),
        `the ${tab} tab loaded`,
      );
      await check(`settings ${tab}`, problems);
    }
    await page.goto(`${server.origin}/help`);
    await page.waitForSelector('.panel--main');
    await check('help', problems);

    await page.goto(`${server.origin}/`);
    await page.evaluate(() => window.localStorage.clear());
    await page.goto(`${server.origin}/`);
    await page.waitForSelector('.desktop-login');
    await page.evaluate(() => window.dispatchEvent(new Event('velmora:open-about')));
    await page.waitForSelector('.about-modal');
    await check('About over the login screen', problems);
    expectNone(problems);
  });
});
