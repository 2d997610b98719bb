// Writing mail in Chromium against the reference service: answers fill their recipients, the
// signature follows the recipients until the body is edited, drafts save themselves, sending needs
// a To, attachments arrive with the message, and a failed send loses nothing. Then every way a
// message used to be lost: Settings and back, a second pane beside an unsent message, the `c` key,
// Save then Send, a draft deleted elsewhere, attachments over the limit, and Undo.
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
  // The first-run question about notifications would cover the pane; sends go at once unless a
  // test asks for the undo delay.
  await page.evaluate(() => {
    window.localStorage.setItem('velmora.desktop.notifications.onboarded', '1');
    window.localStorage.setItem('velmora.desktop.undoSendSeconds', '0');
  });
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
  it('reply to all of mail from A to me and B with Cc C and me: To holds A and B, Cc holds C, me in neither', async () => {
    await deliver({
      from: 'Margaret Hamilton <margaret@fernhill.test>',
      to: 'ada@corvane.test, grace@corvane.test',
      cc: 'linus@corvane.test, Ada@Corvane.test',
      subject: 'Launch window',
      text: 'Can we move the launch?',
    });
    await openMessage('Launch window');
    await page.click('.reading-toolbar [aria-label="Reply all"]');
    await page.waitForSelector('.compose-pane');
    expect(await field('To').inputValue()).toBe('margaret@fernhill.test, grace@corvane.test');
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

  it('with the service refusing for a while the message waits in the Outbox and goes once, when it answers', async () => {
    await call('POST', '/__test/faults', {
      path: '/api/mobile/dedi/send',
      status: 503,
      text: 'The mail service is unavailable',
    });
    await openCompose();
    await field('To').fill('grace@corvane.test');
    await field('Subject').fill('Numbers, eventually');
    await page.click('.compose-editor');
    await page.keyboard.type('The numbers are in.');
    await page.click('.compose-send');
    await page.waitForSelector('.compose-pane', { state: 'detached' });
    expect(await page.textContent('[data-testid="outbox-count"]')).toBe('1');
    await page.waitForSelector('.sending-bar >> text=The message waits in the Outbox');
    await page.screenshot({ path: 'tests/out/screens/compose-outbox-waiting.png' });
    const sent = await eventually(
      async () => {
        const list = (await call('GET', '/api/dedi/messages?folder=Sent&page=1')) as { messages: Summary[] };
        const rows = list.messages.filter((m) => m.subject === 'Numbers, eventually');
        return rows.length > 0 ? rows : null;
      },
      'the message in Sent after the next try',
      400,
    );
    expect(sent).toHaveLength(1);
    await page.waitForSelector('[data-testid="outbox-count"]', { state: 'detached' });
  });

  it('a message the service refuses waits in the Outbox for the user, who edits it there and sends it', async () => {
    await call('POST', '/__test/faults', {
      path: '/api/mobile/dedi/send',
      status: 400,
      text: 'Invalid To address: nobody@',
    });
    await openCompose();
    await field('To').fill('grace@corvane.test');
    await field('Subject').fill('Refused once');
    await page.click('.compose-editor');
    await page.keyboard.type('Every word kept.');
    await page.click('.compose-send');
    await page.waitForSelector('.sending-bar >> text=The message was not sent: Invalid To address: nobody@');
    await page.click('.outbox-item');
    await page.waitForSelector('.outbox-entry >> text=Not sent: Invalid To address: nobody@');
    await page.screenshot({ path: 'tests/out/screens/compose-outbox-dialog.png' });
    await page.click('.outbox-entry >> button:has-text("Edit")');
    await page.waitForSelector('.compose-pane');
    expect(await field('Subject').inputValue()).toBe('Refused once');
    expect(await page.textContent('.compose-editor')).toContain('Every word kept.');
    await page.click('.compose-send');
    await page.waitForSelector('.compose-pane', { state: 'detached' });
    await eventually(async () => {
      const list = (await call('GET', '/api/dedi/messages?folder=Sent&page=1')) as { messages: Summary[] };
      return list.messages.some((m) => m.subject === 'Refused once');
    }, 'the edited message in Sent');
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

describe('nothing written is lost', () => {
  async function typeBody(text: string): Promise<void> {
    await page.click('.compose-editor');
    await page.keyboard.press('Control+End');
    await page.keyboard.type(text);
  }

  async function attached(): Promise<string[]> {
    return page.$$eval('.compose-file__name', (names) => names.map((n) => n.textContent ?? ''));
  }

  it('Settings and back keeps the message as it was: fields, body, attachments, and no second draft', async () => {
    const before = (await drafts()).length;
    await openCompose();
    await field('To').fill('grace@corvane.test');
    await field('Subject').fill('Round trip');
    await typeBody('Typed before Settings.');
    await page.setInputFiles('[data-testid="compose-file-input"]', [
      { name: 'plan.txt', mimeType: 'text/plain', buffer: Buffer.from('the plan\n') },
    ]);
    await page.click('.compose-header button[aria-label="Save draft"]');
    await eventually(async () => (await drafts()).length === before + 1, 'the saved draft');

    await page.click('.account-rail [aria-label="Settings"]');
    await page.waitForSelector('button:has-text("Back to mail")');
    expect(await page.isVisible('.compose-pane')).toBe(false);
    await page.click('button:has-text("Back to mail")');
    await page.waitForSelector('.compose-pane:visible');
    expect(await field('Subject').inputValue()).toBe('Round trip');
    expect(await page.textContent('.compose-editor')).toContain('Typed before Settings.');
    expect(await attached()).toEqual(['plan.txt']);

    // The same pane goes on with the same draft.
    await field('Subject').fill('Round trip, edited');
    await page.click('.compose-header button[aria-label="Save draft"]');
    await eventually(async () => (await drafts()).some((d) => d.subject === 'Round trip, edited'), 'the updated draft');
    expect((await drafts()).length).toBe(before + 1);
  });

  it('a reply written beside an unsent message keeps both, each offered on its own', async () => {
    await deliver({
      from: 'Grace Hopper <grace@corvane.test>',
      to: 'ada@corvane.test',
      subject: 'Budget',
      text: 'Numbers?',
    });
    await deliver({
      from: 'Grace Hopper <grace@corvane.test>',
      to: 'ada@corvane.test',
      subject: 'Venue',
      text: 'Where?',
    });
    await openCompose();
    await field('Subject').fill('Left unsent');
    await typeBody('First words.');
    // The program stops (a new page load stands for it) with the message unsent.
    await page.goto(`${server.origin}/inbox`);
    await page.waitForSelector('.unsent-offer');

    // Seeing the offer, the user answers other mail first.
    await openMessage('Budget');
    await page.click('.reading-toolbar [aria-label="Reply"]');
    await page.waitForSelector('.compose-pane');
    await typeBody('The numbers are in.');
    await page.goto(`${server.origin}/inbox`);
    await page.waitForSelector('.unsent-offer');
    const subjects = await page.$$eval('.unsent-offer__subject', (nodes) => nodes.map((n) => n.textContent).sort());
    expect(subjects).toEqual(['Left unsent', 'Re: Budget']);
    await page.screenshot({ path: 'tests/out/screens/compose-two-unsent.png' });

    const offer = page.locator('.unsent-offer', {
      has: page.locator('.unsent-offer__subject', { hasText: 'Left unsent' }),
    });
    await offer.locator('button:has-text("Restore unsent message")').click();
    await page.waitForSelector('.compose-pane');
    expect(await field('Subject').inputValue()).toBe('Left unsent');
    expect(await page.textContent('.compose-editor')).toContain('First words.');
  });

  it('`c` after clicking Cc does not put a blank message over the one being written', async () => {
    await openCompose();
    await field('Subject').fill('Keep me');
    await page.click('.compose-row__toggle >> text=Cc');
    // The button is gone; the focus is nowhere in particular.
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await page.keyboard.type('cc');
    expect(await page.$$('.compose-pane')).toHaveLength(1);
    expect(await field('Subject').inputValue()).toBe('Keep me');
    // Nor from Settings, where the message waits hidden.
    await page.click('.account-rail [aria-label="Settings"]');
    await page.waitForSelector('button:has-text("Back to mail")');
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await page.keyboard.press('c');
    await page.click('button:has-text("Back to mail")');
    expect(await field('Subject').inputValue()).toBe('Keep me');
  });

  it('Save then Send: the send waits for the save and no draft is left beside the sent message', async () => {
    await call('POST', '/__test/faults', { path: '/api/dedi/draft', delayMs: 1500 });
    await openCompose();
    await field('To').fill('grace@corvane.test');
    await field('Subject').fill('Saved and sent');
    await typeBody('Both at once.');
    await page.click('.compose-header button[aria-label="Save draft"]');
    await page.click('.compose-send');
    await page.waitForSelector('.compose-pane', { state: 'detached' });
    await eventually(async () => {
      const list = (await call('GET', '/api/dedi/messages?folder=Sent&page=1')) as { messages: Summary[] };
      return list.messages.some((m) => m.subject === 'Saved and sent');
    }, 'the message in Sent');
    await eventually(async () => !(await drafts()).some((d) => d.subject === 'Saved and sent'), 'the draft gone');
    await page.waitForTimeout(1_000);
    expect((await drafts()).filter((d) => d.subject === 'Saved and sent')).toEqual([]);
    const sent = (await call('GET', '/api/dedi/messages?folder=Sent&page=1')) as { messages: Summary[] };
    expect(sent.messages.filter((m) => m.subject === 'Saved and sent')).toHaveLength(1);
  });

  it('a draft deleted elsewhere is saved again as a new draft, without an error', async () => {
    const [first] = await drafts();
    await page.goto(`${server.origin}/drafts`);
    await page
      .locator('.email-row', { has: page.locator('.email-row__subject', { hasText: first!.subject }) })
      .first()
      .click();
    await page.waitForSelector('.compose-pane .compose-editor');
    expect(await field('Subject').inputValue()).toBe(first!.subject);
    // Gone from the service while it is open (another device sent it, say).
    await call('DELETE', `/api/dedi/draft/${first!.id}`);
    await field('Subject').fill(`${first!.subject}, kept`);
    await page.click('.compose-header button[aria-label="Save draft"]');
    const again = await eventually(
      async () => (await drafts()).find((d) => d.subject === `${first!.subject}, kept`) ?? null,
      'the new draft',
    );
    expect(again.id).not.toBe(first!.id);
    expect(await page.$('.compose-note--warning')).toBeNull();
  });

  it('two 20 MB files: the first is attached, the second refused at once by name, and the room left is shown', async () => {
    await openCompose();
    // Made in the page: handing 40 MB over from the test process would only measure that.
    await page.evaluate(() => {
      const input = document.querySelector<HTMLInputElement>('[data-testid="compose-file-input"]')!;
      const files = new DataTransfer();
      for (const name of ['first.bin', 'second.bin'])
        files.items.add(new File([new Uint8Array(20 * 1024 * 1024)], name));
      input.files = files.files;
      input.dispatchEvent(new Event('change', { bubbles: true }));
    });
    expect(await attached()).toEqual(['first.bin']);
    expect(await page.textContent('.compose-error')).toBe(
      '"second.bin" (20.0 MB) was not attached: attachments may hold 30.0 MB in all, and 10.0 MB is left.',
    );
    expect(await page.textContent('[data-testid="compose-room"]')).toBe('10.0 MB of 30.0 MB left for attachments');
    await page.screenshot({ path: 'tests/out/screens/compose-attachment-limit.png' });
  });

  it('Reply goes to the Reply-To address; Reply all to it and the others', async () => {
    await deliver({
      from: 'Newsletter <news@fernhill.test>',
      replyTo: 'Editors <editors@fernhill.test>',
      to: 'ada@corvane.test, grace@corvane.test',
      subject: 'Issue 12',
      text: 'Write back to the editors.',
    });
    await openMessage('Issue 12');
    await page.click('.reading-toolbar [aria-label="Reply"]');
    await page.waitForSelector('.compose-pane');
    expect(await field('To').inputValue()).toBe('editors@fernhill.test');
    await page.click('.compose-pane button:has-text("Cancel")');
    await openMessage('Issue 12');
    await page.click('.reading-toolbar [aria-label="Reply all"]');
    await page.waitForSelector('.compose-pane');
    expect(await field('To').inputValue()).toBe('editors@fernhill.test, grace@corvane.test');
  });

  it('Undo within the delay brings the message back as it was and nothing is sent', async () => {
    await page.evaluate(() => window.localStorage.setItem('velmora.desktop.undoSendSeconds', '30'));
    await openCompose();
    await field('To').fill('grace@corvane.test');
    await field('Subject').fill('Taken back');
    await typeBody('Second thoughts.');
    await page.setInputFiles('[data-testid="compose-file-input"]', [
      { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('notes\n') },
    ]);
    await page.click('.compose-send');
    await page.waitForSelector('.compose-pane', { state: 'detached' });
    await page.waitForSelector('.sending-bar >> text=Sending…');
    await page.screenshot({ path: 'tests/out/screens/compose-undo-bar.png' });
    await page.click('.sending-bar button:has-text("Undo")');
    await page.waitForSelector('.compose-pane');
    expect(await field('To').inputValue()).toBe('grace@corvane.test');
    expect(await field('Subject').inputValue()).toBe('Taken back');
    expect(await page.textContent('.compose-editor')).toContain('Second thoughts.');
    expect(await attached()).toEqual(['notes.txt']);
    expect(await page.$('[data-testid="outbox-count"]')).toBeNull();
    await page.waitForTimeout(1_000);
    const sent = (await call('GET', '/api/dedi/messages?folder=Sent&page=1')) as { messages: Summary[] };
    expect(sent.messages.some((m) => m.subject === 'Taken back')).toBe(false);
  });
});
