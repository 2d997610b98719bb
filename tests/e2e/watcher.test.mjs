// The real program's mail watcher against the reference service, with a notification server on
// the test's own session bus: events to the page, the launcher badge, notifications, the click.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { findWindow, pressKeys, programPath, startDesktop, waitFor } from './support/desktop.mjs';
import { startDriver } from './support/webdriver.mjs';
import { startNotificationServer, startService } from './support/services.mjs';

let desktop;
before(async () => {
  desktop = await startDesktop();
});
after(async () => {
  await desktop?.stop();
});

const recordEvents = `
  window.__seen = [];
  for (const name of ["velmora://folders", "velmora://messages", "velmora://new-dedi",
                      "velmora://message-prefetched", "velmora://session-lost", "velmora://notification-click"]) {
    window.__velmora.listen(name, (e) => window.__seen.push({ name: e.event, payload: e.payload }));
  }
  return true;`;

test(
  'new mail is polled, counted on the badge, notified, and its click opens the message',
  { timeout: 120000 },
  async () => {
    const service = await startService(desktop);
    const notifier = await startNotificationServer(desktop);
    const ada = await service.signIn('ada@corvane.test', 'demo-ada-2026');
    const accountId = ada.account.accountId;

    const driver = await startDriver(desktop);
    const session = await driver.newSession(programPath, ['--automation']);
    const seen = () => session.execute('return window.__seen');
    const invoke = (name, args) =>
      session.executeAsync(
        `const done = arguments[arguments.length - 1];
       window.__velmora.invoke(arguments[0], arguments[1]).then((v) => done({ value: v }), (e) => done({ error: String(e) }));`,
        [name, args],
      );
    try {
      await waitFor(() => session.execute("return typeof window.__velmora === 'object'"), { what: 'the bridge' });
      await session.execute(recordEvents);
      assert.equal((await invoke('notification_auth_status', {})).value, 'authorized');

      const config = {
        baseUrl: service.baseUrl,
        enabled: true,
        intervalSecs: 60,
        accounts: [{ accountId, email: 'ada@corvane.test', token: ada.token }],
        labels: { newMessage: 'New message', noSubject: '(no subject)', summary: '{count} new messages' },
      };
      assert.deepEqual(await invoke('watcher_configure', { config }), { value: null });

      // The first cycle is a baseline: folders and the INBOX reach the page, nothing is notified.
      await waitFor(async () => (await seen()).some((e) => e.name === 'velmora://messages'), {
        what: 'the INBOX page',
      });
      const first = await seen();
      const folders = first.find((e) => e.name === 'velmora://folders');
      assert.equal(folders.payload.accountId, accountId);
      const inbox = folders.payload.folders.find((f) => f.role === 'inbox');
      const badge = await waitFor(() => notifier.badges().at(-1), { what: 'a badge' });
      assert.equal(badge.count, inbox.unreadCount);
      assert.equal(badge.visible, inbox.unreadCount > 0);
      assert.equal(badge.uri, 'application://dev.velmora.Dedi.desktop');
      assert.ok(!first.some((e) => e.name === 'velmora://new-dedi'));
      assert.equal(notifier.notifications().length, 0);

      // New mail arrives; the page asks for a poll.
      const delivered = await service.call('POST', '/__test/deliver', {
        to: 'ada@corvane.test',
        from: 'Grace Hopper <grace@corvane.test>',
        subject: 'Lunch on Friday?',
        text: 'The usual place at noon.',
      });
      assert.equal(delivered.status, 200);
      const { uid, uuid } = delivered.json.delivered[0];
      await invoke('watcher_poll_now', {});
      const shown = await waitFor(() => notifier.notifications()[0], { what: 'the notification' });
      assert.equal(shown.title, 'Grace Hopper');
      assert.equal(shown.body, 'Lunch on Friday?');
      assert.equal(shown.app, 'Corvane');
      await waitFor(async () => (await seen()).some((e) => e.name === 'velmora://new-dedi'), { what: 'new-dedi' });
      const after = await seen();
      assert.deepEqual(after.find((e) => e.name === 'velmora://new-dedi').payload, {
        accountId,
        email: 'ada@corvane.test',
        folder: 'INBOX',
        count: 1,
      });
      const prefetched = after.find((e) => e.name === 'velmora://message-prefetched');
      assert.equal(prefetched.payload.uid, uid);
      await waitFor(() => notifier.badges().at(-1)?.count === inbox.unreadCount + 1, { what: 'the badge to rise' });

      // The window is hidden (Ctrl+W); a click on the notification brings it back and names the message.
      const window = await findWindow(desktop);
      await pressKeys(desktop, window.id, 'ctrl+w');
      await waitFor(() => findWindow(desktop).then((w) => w && !w.viewable), { what: 'the window to hide' });
      notifier.click(shown.id);
      await waitFor(() => findWindow(desktop).then((w) => w?.viewable), { what: 'the window to come back' });
      const click = await waitFor(async () => (await seen()).find((e) => e.name === 'velmora://notification-click'), {
        what: 'the click event',
      });
      assert.deepEqual(click.payload, {
        accountId,
        email: 'ada@corvane.test',
        folder: 'INBOX',
        uid: String(uid),
        uuid,
        from: 'Grace Hopper',
        subject: 'Lunch on Friday?',
      });

      // A revoked token loses the session on the next cycle.
      await service.call('POST', '/api/mobile/auth/logout', {}, ada.token);
      await invoke('watcher_poll_now', {});
      const lost = await waitFor(async () => (await seen()).find((e) => e.name === 'velmora://session-lost'), {
        what: 'session-lost',
      });
      assert.deepEqual(lost.payload, { accountId });
    } finally {
      await session.close();
    }
  },
);
