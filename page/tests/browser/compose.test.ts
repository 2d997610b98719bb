// Writing mail in Chromium against the reference service: answers fill their recipients, the
// signature follows the recipients until the body is edited, drafts save themselves, sending needs
// a To, attachments arrive with the message, and a failed send loses nothing.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { mkdirSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { eventually, type PageServer } from './support/browser';
import type { Service } from './support/service';
import { startMailApp, type MailApp } from './support/mailApp';
import { storeSignedIn, type Session } from './support/accounts';

const ADA = { email: 'ada@corvane.test', password: 'demo-ada-2026' };
const MARGARET = { email: 'margaret@fernhill.test', password: 'demo-margaret-2026' };

let app: MailApp;
let server: PageServer;
let service: Service;
let page: Page;
let ada: Session;

beforeAll(async () => {
  app = await startMailApp();
  ({ server, service, page } = app);
  mkdirSync('tests/out/screens', { recursive: true });
});

afterAll(async () => {
  await app?.stop();
});

beforeEach(async () => {
  await app.reset();
  [ada] = (await storeSignedIn(page, service, app.shell, [ADA])) as [Session];
  // The first-run question about notifications would cover the pane.
  await page.evaluate(() => window.localStorage.setItem('velmora.desktop.notifications.onboarded', '1'));
});

interface Summary {
  uid: number;
  subject: string;
  folder: string;
}

async function call(method: string, path: string, body?: unknown, token = ada.token): Promise<unknown> {
  const { status, json } = await service.call(method, path, body, token);
  if (status >= 400) throw new Error(`${method} ${path} answered ${status}: ${JSON.stringify(json)}`);
  return json;
}

async function deliver(message: Record<string, unknown>): Promise<void> {
  await call('POST', '/__test/deliver', message);
}

async function drafts(): Promise<{ id: number; subject: string; plainBody: string; htmlBody: string }[]> {
  return (await call('GET', '/api/dedi/drafts')) as never;
}

async function openCompose(): Promise<void> {
  await page.goto(`${server.origin}/compose`);
  await page.waitForSelector('.compose-pane');
}

async function openMessage(subject: string): Promise<void> {
  await page.goto(`${server.origin}/inbox`);
  const row = page.locator('.email-row', { has: page.locator('.email-row__subject', { hasText: subject }) }).first();
  await row.click();
  await page.waitForSelector('.reading-toolbar');
}

// The input itself: a recipient field's open suggestion list carries the same label.
function field(label: string) {
  return page.locator('.compose-pane').getByLabel(label, { exact: true }).and(page.locator('input'));
}

async function signatureText(): Promise<string> {
  return page.$eval('.compose-editor', (editor) => editor.querySelector('.compose-signature')?.textContent ?? '');
}

describe('answering', () => {
  it('reply to all of mail from A to B and C with Cc D fills To with A, B, C, D and Cc with D', async () => {
    await deliver({
      from: 'Margaret Hamilton <margaret@fernhill.test>',
      to: 'ada@corvane.test, grace@corvane.test',
      cc: 'linus@corvane.test',
      subject: 'Launch window',
      text: 'Can we move the launch?',
    });
    await openMessage('Launch window');
    await page.click('.reading-toolbar [aria-label="Reply all"]');
    await page.waitForSelector('.compose-pane');
    expect(await field('To').inputValue()).toBe(
      'margaret@fernhill.test, ada@corvane.test, grace@corvane.test, linus@corvane.test',
    );
    expect(await field('Cc').inputValue()).toBe('linus@corvane.test');
    expect(await field('Subject').inputValue()).toBe('Re: Launch window');
    // The quote is under an empty first line, which holds the caret.
    const editor = await page.$eval('.compose-editor', (e) => ({
      first: e.firstElementChild?.outerHTML,
      quote: e.querySelector('blockquote.email-quote')?.textContent ?? '',
      attribution: e.querySelector('.quote-attribution')?.textContent ?? '',
    }));
    expect(editor.first).toBe('<div><br></div>');
    expect(editor.quote).toContain('Can we move the launch?');
    expect(editor.attribution).toContain('Margaret Hamilton <margaret@fernhill.test> wrote:');
  });
});

describe('the dark theme', () => {
  it('a designed original keeps its light page inside the quote', async () => {
    await deliver({
      from: 'The Orbit Weekly <news@orbit.test>',
      to: 'ada@corvane.test',
      subject: 'Orbit digest',
      html: '<table width="600" bgcolor="#ffffff" style="background:#ffffff"><tr><td style="color:#111827"><h1>Orbit digest</h1><p>Read <a href="https://orbit.test/a">the story</a>.</p></td></tr></table>',
    });
    await page.evaluate(() => window.localStorage.setItem('velmora-theme', 'dark'));
    await openMessage('Orbit digest');
    await page.click('.reading-toolbar [aria-label="Reply"]');
    await page.waitForSelector('.compose-editor .email-quote--designed');
    const look = await page.$eval('.compose-editor .email-quote--designed', (quote) => ({
      background: getComputedStyle(quote).backgroundColor,
      color: getComputedStyle(quote).color,
      link: getComputedStyle(quote.querySelector('a')!).color,
    }));
    expect(look).toEqual({ background: 'rgb(255, 255, 255)', color: 'rgb(17, 24, 39)', link: 'rgb(4, 133, 247)' });
    await page.waitForTimeout(300);
    await page.screenshot({ path: 'tests/out/screens/compose-dark.png' });
  });
});

describe('signatures', () => {
  it('an external address in an untouched new message swaps in the external signature; after an edit it stays', async () => {
    const signatures = (await call('GET', '/api/dedi/signatures')) as { id: number; name: string }[];
    const clientFacing = signatures.find((s) => s.name === 'Client-facing')!;
    await call('POST', '/api/dedi/preferences', { defaultExternalSignatureId: clientFacing.id });

    await openCompose();
    await eventually(async () => (await signatureText()).includes('Engines team'), 'the internal signature');
    expect(await signatureText()).not.toContain('Best regards');

    await field('To').fill('margaret@fernhill.test');
    await eventually(async () => (await signatureText()).includes('Best regards'), 'the external signature');

    // Typed text makes the body the user's: the signature no longer changes by itself.
    await page.click('.compose-editor');
    await page.keyboard.press('Control+Home');
    await page.keyboard.type('Dear Margaret');
    await field('To').fill('grace@corvane.test');
    await page.waitForTimeout(100);
    expect(await signatureText()).toContain('Best regards');
    expect(await page.textContent('.compose-editor')).toContain('Dear Margaret');
  });
});

describe('sending', () => {
  it('with only Bcc filled it asks for a recipient and sends nothing', async () => {
    await openCompose();
    await page.click('.compose-row__toggle >> text=Bcc');
    await field('Bcc').fill('grace@corvane.test');
    await field('Subject').fill('Bcc only');
    await page.click('.compose-send');
    expect(await page.textContent('.compose-error[role="alert"]')).toBe('Please specify at least one recipient.');
    const sent = (await call('GET', '/api/dedi/messages?folder=Sent&page=1')) as { messages: Summary[] };
    expect(sent.messages.some((m) => m.subject === 'Bcc only')).toBe(false);
  });

  it('a message with two attachments arrives in the recipient mailbox with both', async () => {
    await openCompose();
    await field('To').fill('margaret@fernhill.test');
    await field('Subject').fill('Two files');
    await page.click('.compose-editor');
    await page.keyboard.press('Control+Home');
    await page.keyboard.type('Both attached.');
    await page.setInputFiles('[data-testid="compose-file-input"]', [
      { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('engine notes\n') },
      { name: 'table.csv', mimeType: 'text/csv', buffer: Buffer.from('a,b\n1,2\n') },
    ]);
    expect(await page.$$eval('.compose-file__name', (names) => names.map((n) => n.textContent))).toEqual([
      'notes.txt',
      'table.csv',
    ]);
    await page.screenshot({ path: 'tests/out/screens/compose-light.png' });

    await page.click('.compose-send');
    await page.waitForSelector('.compose-pane', { state: 'detached' });

    const margaret = await service.signIn(MARGARET.email, MARGARET.password);
    const inbox = await eventually(async () => {
      const list = (await call('GET', '/api/dedi/messages?folder=INBOX&page=1', undefined, margaret.token)) as {
        messages: Summary[];
      };
      return list.messages.find((m) => m.subject === 'Two files') ?? null;
    }, 'the message in the recipient inbox');
    const message = (await call('GET', `/api/dedi/message/${inbox.uid}?folder=INBOX`, undefined, margaret.token)) as {
      attachments: { filename: string; size: number }[];
      plainBody: string;
    };
    expect(message.attachments.map((a) => a.filename)).toEqual(['notes.txt', 'table.csv']);
    expect(message.plainBody).toContain('Both attached.');
  });

  it('with the service down the text stays, and after a reload the mail view offers it back', async () => {
    await deliver({
      from: 'Grace Hopper <grace@corvane.test>',
      to: 'ada@corvane.test',
      subject: 'Budget',
      text: 'Numbers?',
    });
    await openMessage('Budget');
    await page.click('.reading-toolbar [aria-label="Reply"]');
    await page.waitForSelector('.compose-pane');
    await page.click('.compose-editor');
    await page.keyboard.press('Control+Home');
    await page.keyboard.type('The numbers are in.');
    await call('POST', '/__test/faults', {
      path: '/api/mobile/dedi/send',
      status: 503,
      text: 'The mail service is unavailable',
    });
    await page.click('.compose-send');
    await page.waitForSelector('.compose-error[role="alert"]');
    expect(await page.textContent('.compose-error')).toContain('The mail service is unavailable');
    expect(await page.textContent('.compose-editor')).toContain('The numbers are in.');
    expect(await field('Subject').inputValue()).toBe('Re: Budget');
    await page.screenshot({ path: 'tests/out/screens/compose-send-failed.png' });

    await page.reload();
    await page.waitForSelector('.unsent-offer');
    await page.screenshot({ path: 'tests/out/screens/compose-restore-offer.png' });
    await page.click('.unsent-offer >> text=Restore unsent message');
    await page.waitForSelector('.compose-pane');
    expect(await field('To').inputValue()).toBe('grace@corvane.test');
    expect(await field('Subject').inputValue()).toBe('Re: Budget');
    expect(await page.textContent('.compose-editor')).toContain('The numbers are in.');

    // Sent this time: the reply answers the original and nothing is offered any more.
    await page.click('.compose-send');
    await page.waitForSelector('.compose-pane', { state: 'detached' });
    const sent = (await call('GET', '/api/dedi/messages?folder=Sent&page=1')) as { messages: Summary[] };
    expect(sent.messages.some((m) => m.subject === 'Re: Budget')).toBe(true);
    await page.reload();
    await page.waitForSelector('.email-row');
    expect(await page.$('.unsent-offer')).toBeNull();
  });
});

describe('drafts', () => {
  it('the automatic save creates one draft and then updates it', async () => {
    // A page of its own: its clock stays fake until it is closed.
    const shared = page;
    page = await app.browser.context.newPage();
    try {
      await page.clock.install();
      await openCompose();
      await field('To').fill('grace@corvane.test');
      await field('Subject').fill('Autosaved plans');
      await page.click('.compose-editor');
      await page.keyboard.type('First words');
      expect((await drafts()).filter((d) => d.subject === 'Autosaved plans')).toHaveLength(0);

      await page.clock.runFor(30_000);
      const first = await eventually(async () => {
        const mine = (await drafts()).filter((d) => d.subject === 'Autosaved plans');
        return mine.length === 1 ? mine[0] : null;
      }, 'the first automatic save');
      expect(first.plainBody).toContain('First words');

      await page.keyboard.type(' and more');
      await page.clock.runFor(30_000);
      await eventually(async () => {
        const mine = (await drafts()).filter((d) => d.subject === 'Autosaved plans');
        return mine.length === 1 && mine[0]!.id === first.id && mine[0]!.plainBody.includes('and more');
      }, 'the second automatic save updating the first draft');
    } finally {
      await page.close();
      page = shared;
    }
  });
});
