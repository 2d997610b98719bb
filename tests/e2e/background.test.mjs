// Living in the background on Linux, in the real program: the status item on a panel of the
// test's own (its menu, the unread total following the badge, each choice), the start-at-login
// switch writing and removing the login entry, a hidden start at login whose watcher runs with no
// window mapped, and, where no panel shows the item, the note on the first close.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  activateAction,
  findWindow,
  programPath,
  sleep,
  startDesktop,
  startProgram,
  waitFor,
} from './support/desktop.mjs';
import {
  defaultServicePort,
  nameOwned,
  startKeyring,
  startNotificationServer,
  startService,
  startStatusHost,
} from './support/services.mjs';
import { startDriver } from './support/webdriver.mjs';
import { keepSession } from './support/session.mjs';

const ADA = { email: 'ada@corvane.test', password: 'demo-ada-2026' };
const APP_ID = 'dev.velmora.Dedi';
const MENU = [
  [1, 'Show Corvane'],
  [2, 'Check for new mail'],
  [3, 'separator'],
  [4, 'Quit'],
];
const NOTE_TITLE = 'Corvane is still running';

let desktop;
before(async () => {
  desktop = await startDesktop({ backgroundNoteTold: false });
});
after(async () => {
  await desktop?.stop();
});

const viewable = async () => (await findWindow(desktop))?.viewable === true;

test(
  'status item, start at login, a hidden start, and the note where no panel shows the item',
  { timeout: 300000 },
  async () => {
    const service = await startService(desktop, ['--port', String(defaultServicePort())]);
    await startKeyring(desktop);
    const notifier = await startNotificationServer(desktop);
    const host = await startStatusHost(desktop);
    const ada = await service.signIn(ADA.email, ADA.password);
    const inboxUnread = async () => {
      const folders = (await service.call('GET', '/api/dedi/folders', undefined, ada.token)).json;
      const flat = (list) => list.flatMap((f) => [f, ...flat(f.children ?? [])]);
      return flat(folders).find((f) => f.role === 'inbox').unreadCount;
    };
    const unread = await inboxUnread();
    assert.ok(unread > 0, 'the demo inbox has unread mail');
    const entry = join(desktop.env.XDG_CONFIG_HOME, 'autostart', `${APP_ID}.desktop`);

    const driver = await startDriver(desktop);
    const session = await driver.newSession(programPath, ['--automation']);
    let item;
    try {
      await waitFor(() => session.execute("return document.readyState === 'complete' && !!window.__velmora"), {
        what: 'the page',
        timeoutMs: 30000,
      });
      // Signed in the way the page keeps it; the first-run question about notifications answered.
      await keepSession(session, service, ada);
      await waitFor(
        () => session.execute(`return !!document.querySelector('.desktop-root--dedi .email-row');`).catch(() => false),
        {
          what: 'the inbox',
          timeoutMs: 30000,
        },
      );

      // The item is on the panel with the page's texts; its total follows the badge.
      item = await waitFor(() => host.registered()[0], { what: 'the status item' });
      await waitFor(() => notifier.badges().at(-1)?.count === unread, {
        what: `the badge at ${unread}`,
        timeoutMs: 30000,
      });
      const look = await waitFor(
        async () => {
          const seen = await host.look(item);
          return seen.tooltip[1] === `${unread} unread` && seen;
        },
        { what: "the item's total" },
      );
      assert.deepEqual(look.menu, MENU);
      assert.equal(look.title, 'Corvane');
      assert.deepEqual(look.tooltip, ['Corvane', `${unread} unread`]);
      assert.equal(look.label, String(unread));
      // The installed icon's name, and the packed icon drawn for panels that lack it.
      assert.equal(look.icon, APP_ID);
      assert.deepEqual(
        look.icons,
        [22, 32, 48, 64].map((n) => [n, n, n * n * 4]),
      );

      // With a panel showing the item, closing the window tells nothing; Show brings it back.
      await session.execute(`document.querySelector('.desktop-chrome__btn--close').click(); return true;`);
      await waitFor(async () => !(await viewable()), { what: 'the window to hide' });
      await host.click(item, 1);
      await waitFor(viewable, { what: 'the window to come back' });
      assert.equal(notifier.notifications().length, 0);

      // Settings → Advanced: the switch writes the login entry and removes it.
      await session.execute(`location.replace('/settings/advanced'); return true;`);
      const loginSwitch = `return [...document.querySelectorAll('label.switch')]
      .find((l) => l.textContent.includes('Start Corvane when I log in'))?.querySelector('input') ?? null;`;
      const switchState = () =>
        session
          .execute(`const s = (() => { ${loginSwitch} })(); return s && !s.disabled ? s.checked : null;`)
          .catch(() => null);
      await waitFor(async () => (await switchState()) === false, { what: 'the switch, off', timeoutMs: 30000 });
      const toggle = () => session.execute(`(() => { ${loginSwitch} })().click(); return true;`);
      await toggle();
      await waitFor(() => existsSync(entry), { what: 'the login entry' });
      await waitFor(async () => (await switchState()) === true, { what: 'the switch, on' });
      const text = readFileSync(entry, 'utf8');
      assert.match(text, /^\[Desktop Entry\]$/m);
      assert.match(text, new RegExp(`^Exec=${programPath.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')} --hidden$`, 'm'));
      await toggle();
      await waitFor(() => !existsSync(entry), { what: 'the entry removed' });
      await waitFor(async () => (await switchState()) === false, { what: 'the switch, off again' });
      await toggle();
      await waitFor(() => existsSync(entry), { what: 'the login entry again' });

      // Quit from the item's menu ends the program, window or not.
      await host.click(item, 4);
      await waitFor(async () => !(await nameOwned(desktop, APP_ID)), { what: 'the program to end' });
    } finally {
      await session.close();
    }

    // The start at login, as the entry says: no window is mapped, yet the watcher runs and the item
    // shows its total.
    const exec = /^Exec=(.*)$/m.exec(readFileSync(entry, 'utf8'))[1].split(' ');
    assert.deepEqual(exec.slice(1), ['--hidden']);
    const badgesBefore = notifier.badges().length;
    const hidden = startProgram(desktop, exec.slice(1), exec[0]);
    const second = await waitFor(() => host.registered().find((s) => s !== item), { what: "the hidden start's item" });
    await waitFor(() => notifier.badges().length > badgesBefore && notifier.badges().at(-1).count === unread, {
      what: "the watcher's badge after a hidden start",
      timeoutMs: 60000,
    });
    await waitFor(async () => (await host.look(second)).tooltip[1] === `${unread} unread`, { what: 'the total' });
    assert.equal(await viewable(), false, 'a start at login maps no window');
    const again = startProgram(desktop, ['--hidden']);
    assert.equal((await again.exited).code, 0);
    assert.equal(await viewable(), false, 'a second hidden start leaves the window alone');

    // Check for new mail polls at once: new mail raises the total.
    await service.call('POST', '/__test/deliver', {
      from: 'Grace Hopper <grace@corvane.test>',
      to: [ADA.email],
      subject: 'Checked from the panel',
      text: 'Hello.',
    });
    await host.click(second, 2);
    await waitFor(async () => (await host.look(second)).tooltip[1] === `${unread + 1} unread`, {
      what: 'the total to rise',
      timeoutMs: 30000,
    });
    // A click on the icon shows the window.
    await host.activate(second);
    await waitFor(viewable, { what: 'the window on a click of the icon' });
    await host.click(second, 4);
    assert.equal((await hidden.exited).code, 0);

    // Without a panel, the first close says once that the program goes on and how to end it.
    await host.stop();
    const plain = startProgram(desktop);
    await waitFor(viewable, { what: 'the window' });
    await activateAction(desktop, 'close-window');
    const note = await waitFor(() => notifier.notifications().find((n) => n.title === NOTE_TITLE), {
      what: 'the note',
    });
    assert.match(note.body, /keeps checking for new mail while its window is closed/);
    assert.match(note.body, /Ctrl\+Q/);
    const reopen = startProgram(desktop);
    assert.equal((await reopen.exited).code, 0);
    await waitFor(viewable, { what: 'the window back' });
    await activateAction(desktop, 'close-window');
    await waitFor(async () => !(await viewable()), { what: 'the window hidden again' });
    await sleep(1000);
    assert.equal(notifier.notifications().filter((n) => n.title === NOTE_TITLE).length, 1, 'told once');
    await activateAction(desktop, 'quit');
    assert.equal((await plain.exited).code, 0);
  },
);
