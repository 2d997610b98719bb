// The mail view in the real program at an ordinary window size (1280×860), with the storage
// warning and the keyring note showing: the folder tree keeps its room, a message's attachment
// cards tell their files apart and show image thumbnails, and the message keys act only while the
// mail view itself is shown (Delete behind Settings once asked to delete a message not on screen).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { promisify } from 'node:util';
import { join } from 'node:path';
import { findWindow, programPath, repoRoot, sleep, startDesktop, waitFor } from './support/desktop.mjs';
import { defaultServicePort, startService } from './support/services.mjs';
import { startDriver } from './support/webdriver.mjs';
import { keepSession } from './support/session.mjs';

const run = promisify(execFile);
const outDir = join(repoRoot, 'tests', 'e2e', 'out');
const ADA = { email: 'ada@corvane.test', password: 'demo-ada-2026' };
const PHOTOS = 'Photos from the workshop';

let desktop;
before(async () => {
  desktop = await startDesktop();
});
after(async () => {
  await desktop?.stop();
});

test(
  'at 1280×860 the folders keep their room, attachments read apart with thumbnails, and keys stay in the mail view',
  { timeout: 150000 },
  async () => {
    const service = await startService(desktop, ['--port', String(defaultServicePort())]);
    // A mailbox near its limit: the storage warning shows.
    const quota = { usedBytes: 930_000_000, limitBytes: 1_000_000_000, remainingBytes: 70_000_000, usedPercent: 93 };
    await service.call('POST', '/__test/faults', {
      path: '/api/dedi/quota',
      status: 200,
      body: 'raw',
      text: JSON.stringify({ quota }),
      count: 1000,
    });
    const driver = await startDriver(desktop);
    const session = await driver.newSession(programPath, ['--automation']);
    try {
      await waitFor(() => session.execute("return document.readyState === 'complete' && !!window.__velmora"), {
        what: 'the page',
        timeoutMs: 30000,
      });
      const ada = await service.signIn(ADA.email, ADA.password);
      await keepSession(session, service, ada);
      const win = await waitFor(() => findWindow(desktop).then((w) => w?.viewable && w), { what: 'the window' });
      // The page itself at 1280×860: the window's own edges come on top.
      await run('xdotool', ['windowsize', win.id, '1280', '860'], { env: desktop.env });
      const inner = await waitFor(
        () => session.execute(`return innerWidth !== 0 && [innerWidth, innerHeight];`).catch(() => null),
        { what: "the page's size" },
      );
      await sleep(500);
      const [w, h] = await session.execute(`return [innerWidth, innerHeight];`);
      await run('xdotool', ['windowsize', win.id, String(1280 + 1280 - w), String(860 + 860 - h)], {
        env: desktop.env,
      });
      assert.ok(inner);
      let seen = null;
      await waitFor(
        async () => {
          seen = await session
            .execute(
              `return { width: innerWidth, height: innerHeight, quota: !!document.querySelector('.quota-warning'),
                      keyring: !!document.querySelector('.token-store-note'), rows: document.querySelectorAll('.email-row').length };`,
            )
            .catch(() => null);
          return seen && seen.width === 1280 && seen.height === 860 && seen.quota && seen.keyring && seen.rows > 5;
        },
        { what: 'the mail view at 1280×860 with both notes', timeoutMs: 30000 },
      ).catch((error) => {
        throw new Error(`${error.message}: ${JSON.stringify(seen)}`);
      });
      mkdirSync(outDir, { recursive: true });
      await sleep(500);
      await run('import', ['-window', win.id, join(outDir, 'mail-view-1280x860.png')], { env: desktop.env });
      // The folders have the room between the profile and the compose button.
      const room = await session.execute(
        `return document.querySelector('.sidebar__scroll').getBoundingClientRect().height;`,
      );
      assert.ok(room >= 400, `the folders' room is ${room}px`);

      // The message with two pictures and a text file.
      await session.execute(
        `const row = [...document.querySelectorAll('.email-row')].find((r) => r.querySelector('.email-row__subject')?.textContent === arguments[0]);
       row.querySelector('.email-row__open').click(); return true;`,
        [PHOTOS],
      );
      const cards = await waitFor(
        async () => {
          const found = await session.execute(
            `return [...document.querySelectorAll('.attachment-card')].map((card) => {
             const img = card.querySelector('.attachment-card__thumb img');
             const name = card.querySelector('.attachment-card__name');
             const tail = card.querySelector('.attachment-card__name-tail');
             const box = name.getBoundingClientRect(), end = tail.getBoundingClientRect();
             return { title: name.title, tail: tail.textContent, tailShown: end.right <= box.right + 0.5 && end.left >= box.left - 0.5,
                      thumb: img ? (img.complete ? img.naturalWidth : -1) : null };
           });`,
          );
          return found.length === 3 && found.every((c) => c.thumb !== -1) ? found : null;
        },
        { what: 'the attachment cards with their thumbnails settled', timeoutMs: 20000 },
      );
      assert.deepEqual(
        cards.map((c) => [c.title, c.tail, c.tailShown]),
        [
          ['workshop-1.png', 'shop-1.png', true],
          ['workshop-2.png', 'shop-2.png', true],
          ['agenda.txt', 'agenda.txt', true],
        ],
      );
      assert.ok(cards[0].thumb > 0 && cards[1].thumb > 0, `thumbnails drawn: ${JSON.stringify(cards)}`);
      assert.equal(cards[2].thumb, null);
      await sleep(300);
      await run('import', ['-window', win.id, join(outDir, 'mail-view-attachments.png')], { env: desktop.env });

      // Keys from the real keyboard: Delete asks about the open message in the mail view...
      const asked = () =>
        session.execute(
          `return [...document.querySelectorAll('[role="dialog"]')].some((d) => d.textContent.includes('Delete permanently?'));`,
        );
      const press = (key) => run('xdotool', ['key', key], { env: desktop.env });
      await session.execute(`document.activeElement?.blur(); return true;`);
      await press('Delete');
      await waitFor(asked, { what: 'the delete question' });
      await press('Escape');
      await waitFor(async () => !(await asked()), { what: 'the question to close' });
      // ...but not behind Settings, where the message is not on screen.
      await session.execute(`document.querySelector('.rail-action[aria-label="Settings"]').click(); return true;`);
      await waitFor(() => session.execute(`return location.pathname === '/settings';`), { what: 'Settings' });
      await session.execute(`document.activeElement?.blur(); return true;`);
      await press('Delete');
      await press('e');
      await sleep(800);
      assert.equal(await asked(), false, 'Delete behind Settings asked nothing');
      const unread = await service.call(
        'GET',
        '/api/dedi/messages?folder=INBOX&page=1&filter=unread',
        undefined,
        ada.token,
      );
      assert.ok(!unread.json.messages.some((m) => m.subject === PHOTOS), 'e behind Settings left the message read');
    } finally {
      await session.close();
    }
  },
);
