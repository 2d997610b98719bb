// The day's work with the keyboard alone, in Chromium against the reference service: sign in,
// answer the first-run question, move between folders and messages, read, reply with a file
// attached, send, search, open Settings and come back; and the focus on the way: always visible,
// never left on the page body when its control goes away, kept inside dialogs and given back.
// Every step of the user is a key press; the test only looks (and picks the file in the system's
// chooser, which is not the page's).
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { eventually, type PageServer } from './support/browser';
import type { Service } from './support/service';
import { startMailApp, type MailApp } from './support/mailApp';
import { storeSignedIn } from './support/accounts';

const ADA = { email: 'ada@corvane.test', password: 'demo-ada-2026' };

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

interface Focus {
  tag: string;
  id: string;
  classes: string;
  name: string;
  region: string;
  ring: boolean;
}

// What has the focus: the element, its accessible name as far as the page says it (label, text),
// the F6 region it is in, and whether a focus ring is drawn (an outline or a ring shadow).
function focus(): Promise<Focus> {
  return page.evaluate(() => {
    const element = document.activeElement as HTMLElement | null;
    if (!element || element === document.body) {
      return { tag: 'body', id: '', classes: '', name: '', region: '', ring: false };
    }
    // The ring is the element's outline or ring shadow, or that of the row it stands for (a message
    // row's main button, a compose field); and the browser must count this focus as one to show.
    const drawn = (e: Element | null) => {
      if (!e) return false;
      const style = getComputedStyle(e);
      const outline = style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0;
      return outline || (style.boxShadow !== 'none' && style.boxShadow !== '');
    };
    // A frame holds the focus for its document, which the page cannot ask about: its own ring shows.
    const counted = element.matches(':focus-visible') || (element.tagName === 'IFRAME' && element.matches(':focus'));
    const ring = counted && (drawn(element) || drawn(element.closest('.email-row, .compose-row')));
    const labelled = element.getAttribute('aria-labelledby');
    const name =
      element.getAttribute('aria-label') ??
      (labelled
        ? labelled
            .split(' ')
            .map((id) => document.getElementById(id)?.textContent ?? '')
            .join(' ')
        : null) ??
      (element.id ? document.querySelector(`label[for="${element.id}"]`)?.textContent : null) ??
      element.textContent ??
      '';
    return {
      tag: element.tagName.toLowerCase(),
      id: element.id,
      classes: element.className && typeof element.className === 'string' ? element.className : '',
      name: name.trim().replace(/\s+/g, ' ').slice(0, 80),
      region: element.closest('[data-region]')?.getAttribute('data-region') ?? '',
      ring,
    };
  });
}

function describeFocus(f: Focus): string {
  return `${f.tag}${f.id ? '#' + f.id : ''}${f.classes ? '.' + f.classes.split(' ').join('.') : ''} "${f.name}"`;
}

// Presses `key` until the focus is where `wanted` says, at most `max` times; every stop on the way
// must show its focus ring and none may be the body.
async function pressUntil(key: string, wanted: (f: Focus) => boolean, what: string, max = 40): Promise<Focus> {
  const trail: string[] = [];
  for (let i = 0; i < max; i++) {
    await page.keyboard.press(key);
    const f = await focus();
    trail.push(describeFocus(f));
    expect(f.tag, `focus fell to the body after ${trail.join(' → ')}`).not.toBe('body');
    expect(f.ring, `no focus ring on ${describeFocus(f)}`).toBe(true);
    if (wanted(f)) return f;
  }
  throw new Error(`${key} never reached ${what}: ${trail.join(' → ')}`);
}

// As pressUntil, when the focus is not there already.
async function reach(key: string, wanted: (f: Focus) => boolean, what: string, max = 40): Promise<Focus> {
  const now = await focus();
  return wanted(now) ? now : pressUntil(key, wanted, what, max);
}

const byClass = (name: string) => (f: Focus) => f.classes.split(' ').includes(name);
const byName = (name: string) => (f: Focus) => f.name === name;
const byId = (id: string) => (f: Focus) => f.id === id;

async function expectFocus(wanted: (f: Focus) => boolean, what: string): Promise<Focus> {
  const f = await eventually(async () => {
    const now = await focus();
    return wanted(now) ? now : null;
  }, `the focus on ${what}`);
  expect(f.ring, `no focus ring on ${describeFocus(f)}`).toBe(true);
  return f;
}

const listTitle = () => page.textContent('.list-header__title');

describe('the keyboard alone', () => {
  it('signs in, moves between folders and messages, reads, replies with a file, sends, searches, and goes to Settings and back', async () => {
    await page.goto(`${server.origin}/`);
    await page.waitForSelector('.desktop-login');

    // Sign in.
    await pressUntil('Tab', byId('desktop-email'), 'the email field');
    await page.keyboard.type(ADA.email);
    await pressUntil('Tab', byId('desktop-password'), 'the password field');
    await page.keyboard.type(ADA.password);
    await page.keyboard.press('Enter');

    // The first-run question takes the focus; Escape answers "Not now".
    await page.waitForSelector('.desktop-notify-prompt');
    await expectFocus((f) => f.classes.includes('btn'), 'the question');
    await page.keyboard.press('Escape');
    await page.waitForSelector('.desktop-notify-prompt', { state: 'detached' });
    await page.waitForSelector('.email-row');
    const inbox = await listTitle();

    // F6 goes from panel to panel: the folders first.
    await pressUntil('F6', (f) => f.region === 'sidebar' && f.classes.includes('folder-item'), 'the folders', 4);
    const folders = await page.$$eval('.folder-list .folder-item', (items) =>
      items.map((i) => i.getAttribute('aria-label') ?? i.textContent?.trim() ?? ''),
    );
    expect(folders.length).toBeGreaterThan(3);
    // Down the tree to Sent, Enter opens it, and the list follows.
    await pressUntil('ArrowDown', (f) => f.classes.includes('folder-item') && f.name.startsWith('Sent'), 'Sent', 12);
    await page.keyboard.press('Enter');
    await eventually(async () => (await listTitle()) === 'Sent', 'the Sent list');
    await pressUntil('ArrowUp', (f) => f.classes.includes('folder-item') && f.name.startsWith('Inbox'), 'Inbox', 12);
    await page.keyboard.press('Enter');
    await eventually(async () => (await listTitle()) === inbox, 'the inbox again');
    await page.waitForSelector('.email-row');

    // F6 to the list: the rows. Down twice, and Enter reads that message.
    await pressUntil('F6', (f) => f.region === 'list' && f.classes.includes('email-row__open'), 'the rows', 3);
    const first = await page.evaluate(() => document.activeElement?.closest('.email-row')?.getAttribute('data-index'));
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    const third = await page.evaluate(() => document.activeElement?.closest('.email-row')?.getAttribute('data-index'));
    expect([first, third]).toEqual(['0', '2']);
    // Right and Left keep to the row: the star, then back to the message.
    await pressUntil('ArrowRight', byClass('email-row__star'), "the row's star", 2);
    await pressUntil('ArrowLeft', byClass('email-row__open'), 'the message', 2);
    const subject = (await page.evaluate(
      () => document.activeElement?.closest('.email-row')?.querySelector('.email-row__subject')?.textContent,
    ))!;
    await page.keyboard.press('Enter');
    await page.waitForSelector('.reading-toolbar');
    await page.waitForSelector('.email-frame');
    expect(await page.getAttribute('.panel--main', 'aria-label')).toBe(subject);

    // F6 to the reading pane: its toolbar, Reply first; Right walks the toolbar, Home comes back.
    await pressUntil('F6', (f) => f.region === 'main', 'the reading pane', 3);
    await reach('Tab', byClass('toolbar-btn'), 'the toolbar', 10);
    await pressUntil('Home', byName('Reply'), 'Reply', 1);
    await pressUntil('ArrowRight', byName('Forward'), 'Forward', 3);
    await pressUntil('Home', byName('Reply'), 'Reply', 1);
    // Reply: the answer opens with the focus in its text.
    await page.keyboard.press('Enter');
    await page.waitForSelector('.compose-pane');
    expect(await page.inputValue('#compose-subject')).toMatch(/^Re: /);

    // Cc opens its field and the focus goes into it.
    await pressUntil('Shift+Tab', byName('Cc'), 'Cc', 20);
    await page.keyboard.press('Enter');
    await expectFocus(byId('compose-cc'), 'the Cc field');

    // Attach a file: the button opens the system's chooser.
    const chooser = page.waitForEvent('filechooser');
    await pressUntil('Tab', byName('Attach files'), 'Attach files', 30);
    await page.keyboard.press('Enter');
    await (
      await chooser
    ).setFiles([{ name: 'minutes.txt', mimeType: 'text/plain', buffer: Buffer.from('the minutes\n') }]);
    await page.waitForSelector('.compose-file__name >> text=minutes.txt');

    // Write a line and send with Ctrl+Enter from the text.
    await pressUntil('Shift+Tab', (f) => f.classes.includes('compose-editor'), 'the text', 30);
    await page.keyboard.press('Control+Home');
    await page.keyboard.type('Agreed, minutes attached.');
    await page.keyboard.press('Control+Enter');
    await page.waitForSelector('.compose-pane', { state: 'detached' });
    // The focus is not left on the body when the pane goes.
    expect((await focus()).tag).not.toBe('body');
    await eventually(
      () => page.evaluate(() => document.querySelector('[data-live="polite"]')?.textContent === 'Message sent.'),
      'the send announced',
      600,
    );

    // Search: from the rows back to the search field, type, and the list answers.
    await pressUntil('F6', (f) => f.region === 'list', 'the list', 3);
    await pressUntil('Shift+Tab', byClass('list-search__input'), 'the search field', 10);
    await page.keyboard.type('workshop');
    await eventually(
      () =>
        page.$$eval(
          '.email-row__subject',
          (rows) => rows.length > 0 && rows.every((r) => /workshop/i.test(r.textContent ?? '')),
        ),
      'the search results',
    );

    // Settings through the sidebar's profile button, and back to mail.
    await pressUntil('F6', (f) => f.region === 'sidebar', 'the sidebar', 3);
    await pressUntil('Shift+Tab', byClass('sidebar-profile'), 'the profile button', 10);
    await page.keyboard.press('Enter');
    await page.waitForSelector('.set-card');
    await pressUntil('Tab', byName('Back to mail'), 'Back to mail', 30);
    await page.keyboard.press('Enter');
    await page.waitForSelector('.email-row');
    expect((await focus()).tag).not.toBe('body');
  });

  it('dialogs keep the focus inside and give it back; Escape closes menus back to their button', async () => {
    await storeSignedIn(page, service, app.shell, [ADA]);
    await page.goto(`${server.origin}/inbox`);
    await page.waitForSelector('.email-row');
    await pressUntil('F6', (f) => f.region === 'list' && f.classes.includes('email-row__open'), 'the rows', 3);
    await page.keyboard.press('Enter');
    await page.waitForSelector('.reading-toolbar');
    await pressUntil('F6', (f) => f.region === 'main', 'the reading pane', 3);
    await reach('Tab', byClass('toolbar-btn'), 'the toolbar', 10);

    // Delete asks first: the focus is in the question, Tab stays there, Escape gives it back.
    await pressUntil('ArrowRight', byName('Delete'), 'Delete', 5);
    await page.keyboard.press('Enter');
    await page.waitForSelector('.confirm-modal');
    for (let i = 0; i < 4; i++) {
      await page.keyboard.press('Tab');
      expect(await page.evaluate(() => !!document.activeElement?.closest('.confirm-modal'))).toBe(true);
    }
    await page.keyboard.press('Escape');
    await page.waitForSelector('.confirm-modal', { state: 'detached' });
    await expectFocus(byName('Delete'), 'Delete again');

    // The Move menu: the first folder, arrows within, Escape back to Move.
    await pressUntil('ArrowRight', byName('Move'), 'Move', 3);
    await page.keyboard.press('Enter');
    await page.waitForSelector('.move-menu');
    const entry = await expectFocus((f) => !!f.classes && f.region === 'main' && f.name !== 'Move', 'the menu');
    await page.keyboard.press('ArrowDown');
    expect(describeFocus(await focus())).not.toBe(describeFocus(entry));
    await page.keyboard.press('Escape');
    await page.waitForSelector('.move-menu', { state: 'detached' });
    await expectFocus(byName('Move'), 'Move again');

    // Free up space is a dialog too.
    await pressUntil('F6', (f) => f.region === 'sidebar', 'the sidebar', 4);
    await pressUntil('Tab', byClass('quota-warning__more'), 'the storage link', 30);
    await page.keyboard.press('Enter');
    await page.waitForSelector('.free-space__row');
    await expectFocus((f) => f.classes.includes('free-space__close'), 'the dialog');
    for (let i = 0; i < 30; i++) {
      await page.keyboard.press('Tab');
      expect(await page.evaluate(() => !!document.activeElement?.closest('.free-space__panel'))).toBe(true);
    }
    await page.keyboard.press('Escape');
    await page.waitForSelector('.free-space', { state: 'detached' });
    await expectFocus(byClass('quota-warning__more'), 'the storage link again');
  });
});
