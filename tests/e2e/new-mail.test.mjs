// New mail from start to finish in the real program: two mailboxes signed in, the window hidden,
// mail delivered to the mailbox that is not shown. The launcher badge rises and one notification
// names sender and subject; its click brings the window back with that mailbox active and the
// message open; reading it lowers the badge at once, and the next poll keeps it down. Signing out
// of everything clears the badge and leaves the watcher with nothing to watch.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { findWindow, programPath, sleep, startDesktop, waitFor } from './support/desktop.mjs';
import { defaultServicePort, startNotificationServer, startService } from './support/services.mjs';
import { startDriver } from './support/webdriver.mjs';
import { keepSession } from './support/session.mjs';

const ADA = { email: 'ada@corvane.test', password: 'demo-ada-2026' };
const MARGARET = { email: 'margaret@fernhill.test', password: 'demo-margaret-2026' };
const SUBJECT = 'Greenhouse figures for Thursday';

const run = promisify(execFile);

// Whether the window is mapped, by its X id: its title follows the page.
async function viewable(id) {
  const { stdout } = await run('xwininfo', ['-id', id], { env: desktop.env });
  return /Map State:\s+IsViewable/.test(stdout);
}

let desktop;
before(async () => {
  desktop = await startDesktop();
});
after(async () => {
  await desktop?.stop();
});

test(
  'new mail for the mailbox not shown: badge, notification, click to open, read, sign out',
  { timeout: 240000 },
  async () => {
    const service = await startService(desktop, ['--port', String(defaultServicePort())]);
    const notifier = await startNotificationServer(desktop);
    const ada = await service.signIn(ADA.email, ADA.password);
    const margaret = await service.signIn(MARGARET.email, MARGARET.password);
    const driver = await startDriver(desktop);
    const session = await driver.newSession(programPath, ['--automation']);
    const invoke = (name, args = {}) =>
      session.executeAsync(
        `const done = arguments[arguments.length - 1];
       window.__velmora.invoke(arguments[0], arguments[1]).then((v) => done({ value: v }), (e) => done({ error: String(e) }));`,
        [name, args],
      );
    // The page's own record of the watcher's folder events since it was last loaded.
    const recordFolders = () =>
      session.execute(
        `window.__folders = 0; window.__velmora.listen('velmora://folders', () => { window.__folders += 1; }); return true;`,
      );
    const foldersSeen = () => session.execute(`return window.__folders;`);
    const badge = () => notifier.badges().at(-1);
    try {
      await waitFor(() => session.execute("return document.readyState === 'complete' && !!window.__velmora"), {
        what: 'the page',
        timeoutMs: 30000,
      });
      // Both mailboxes signed in the way the page keeps them, Ada active; the first-run question
      // about notifications was answered before.
      await keepSession(session, service, [ada, margaret]);
      await waitFor(
        () => session.execute(`return !!document.querySelector('.desktop-root--dedi .email-row');`).catch(() => false),
        {
          what: "Ada's inbox",
          timeoutMs: 30000,
        },
      );
      // The watcher's first cycle covers both mailboxes: the badge shows their sum.
      const inboxUnread = async (token) => {
        const folders = (await service.call('GET', '/api/dedi/folders', undefined, token)).json;
        const flat = (list) => list.flatMap((f) => [f, ...flat(f.children ?? [])]);
        return flat(folders).find((f) => f.role === 'inbox').unreadCount;
      };
      const before = (await inboxUnread(ada.token)) + (await inboxUnread(margaret.token));
      await waitFor(() => badge()?.count === before, { what: `the badge at ${before}`, timeoutMs: 30000 });
      assert.equal(notifier.notifications().length, 0);

      // The window is hidden; mail arrives for Margaret, who is not shown.
      // Closed with the window's own close button: a key sent with xdotool's --window is a synthetic
      // event that GTK can see again when the window maps, closing it a second time.
      const shown = await findWindow(desktop);
      await session.execute(`document.querySelector('.desktop-chrome__btn--close').click(); return true;`);
      await waitFor(async () => !(await viewable(shown.id)), { what: 'the window to hide' });
      const delivered = await service.call('POST', '/__test/deliver', {
        from: 'Grace Hopper <grace@corvane.test>',
        to: [MARGARET.email],
        subject: SUBJECT,
        text: 'The figures are in the shared folder.',
      });
      assert.equal(delivered.status, 200, JSON.stringify(delivered.json));
      const { uuid } = delivered.json.delivered[0];
      assert.deepEqual(await invoke('watcher_poll_now'), { value: null });
      await waitFor(() => badge()?.count === before + 1, { what: 'the badge to rise', timeoutMs: 30000 });
      const notification = await waitFor(() => notifier.notifications()[0], { what: 'the notification' });
      assert.equal(notification.title, 'Grace Hopper');
      assert.equal(notification.body, SUBJECT);
      await sleep(1000);
      assert.equal(notifier.notifications().length, 1, 'one notification');
      assert.ok(!(await viewable(shown.id)), 'the window stays hidden until the click');

      // The click brings the window back, makes Margaret active and opens the message.
      notifier.click(notification.id);
      await waitFor(() => viewable(shown.id), { what: 'the window to come back', timeoutMs: 30000 });
      await waitFor(
        () =>
          session
            .execute(
              `return location.pathname === arguments[0] && document.querySelector('.reading-subject__text')?.textContent === arguments[1];`,
              [`/email/${uuid}`, SUBJECT],
            )
            .catch(() => false),
        { what: 'the message open', timeoutMs: 30000 },
      );
      assert.equal(
        await session.execute(`return localStorage.getItem('velmora.desktop.activeAccountId');`),
        margaret.account.accountId,
      );

      // Opening it read it: the badge falls at once, and the next poll keeps it down.
      await waitFor(() => badge()?.count === before, { what: 'the badge to fall', timeoutMs: 10000 });
      const serviceTotal = async () => (await inboxUnread(ada.token)) + (await inboxUnread(margaret.token));
      await waitFor(async () => (await serviceTotal()) === before, {
        what: 'the service to have it read',
        timeoutMs: 20000,
      });
      await recordFolders();
      assert.deepEqual(await invoke('watcher_poll_now'), { value: null });
      await waitFor(async () => (await foldersSeen()) >= 2, { what: "the next poll's folders", timeoutMs: 30000 });
      await sleep(500);
      assert.equal(badge().count, before);

      // Signing out of everything clears the badge; the watcher polls no mailbox any more.
      await session.execute(
        `[...document.querySelectorAll('.folder-item--quiet')].find((b) => b.textContent.includes('Log out')).click(); return true;`,
      );
      await waitFor(() => session.execute(`return !!document.querySelector('.confirm-modal__confirm');`), {
        what: 'the confirmation',
      });
      await session.execute(`document.querySelector('.confirm-modal__confirm').click(); return true;`);
      await waitFor(() => session.execute(`return !!document.querySelector('.desktop-root--login');`), {
        what: 'the login screen',
      });
      await waitFor(() => badge()?.visible === false, { what: 'the badge to go' });
      const notified = notifier.notifications().length;
      await recordFolders();
      await service.call('POST', '/__test/deliver', {
        from: 'Grace Hopper <grace@corvane.test>',
        to: [ADA.email, MARGARET.email],
        subject: 'After sign-out',
        text: 'Nobody should hear about this one.',
      });
      assert.deepEqual(await invoke('watcher_poll_now'), { value: null });
      await sleep(3000);
      assert.equal(await foldersSeen(), 0, 'no mailbox was polled');
      assert.equal(notifier.notifications().length, notified);
      assert.equal(badge().visible, false);
    } finally {
      await session.close();
    }
  },
);
