// The help center and the free-up-space dialog in the real program: F1 from the mail view opens the
// help center, a server name copied from it reaches the desktop's clipboard (the web view lets the
// page write it), its About entry opens the About dialog, and the storage warning of a mailbox near
// its limit opens the list of its largest messages. Screenshots are kept under tests/e2e/out.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { promisify } from 'node:util';
import { join } from 'node:path';
import { findWindow, pressKeys, programPath, repoRoot, sleep, startDesktop, waitFor } from './support/desktop.mjs';
import { defaultServicePort, startService } from './support/services.mjs';
import { startDriver } from './support/webdriver.mjs';
import { keepSession } from './support/session.mjs';

const run = promisify(execFile);
const outDir = join(repoRoot, 'tests', 'e2e', 'out');
const ADA = { email: 'ada@corvane.test', password: 'demo-ada-2026' };

// The desktop's clipboard as another program reads it.
const READ_CLIPBOARD = `
import gi
gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk
text = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text()
print(text or "", end="")
`;

let desktop;
before(async () => {
  desktop = await startDesktop();
});
after(async () => {
  await desktop?.stop();
});

test(
  'F1 opens the help center; copying, About and freeing space work in the real web view',
  { timeout: 170000 },
  async () => {
    const service = await startService(desktop, ['--port', String(defaultServicePort())]);
    const driver = await startDriver(desktop);
    const session = await driver.newSession(programPath, ['--automation']);
    const shot = async (name) => {
      await session.executeAsync(`const done = arguments[arguments.length - 1];
      document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));`);
      await sleep(300);
      const shown = await findWindow(desktop);
      await run('import', ['-window', shown.id, join(outDir, `${name}.png`)], { env: desktop.env });
    };
    const present = (css) =>
      session.execute(`return !!document.querySelector(arguments[0]);`, [css]).catch(() => false);
    try {
      mkdirSync(outDir, { recursive: true });
      await waitFor(() => session.execute("return document.readyState === 'complete' && !!window.__velmora"), {
        what: 'the page',
        timeoutMs: 30000,
      });
      // Ada signed in the way the page keeps a session: the account in storage, the token in the shell's store.
      const ada = await service.signIn(ADA.email, ADA.password);
      await keepSession(session, service, ada);
      await waitFor(() => present('.quota-warning'), {
        what: 'the mail view with its storage warning',
        timeoutMs: 30000,
      });

      // F1 from the keyboard, through the window.
      const window = await findWindow(desktop);
      await pressKeys(desktop, window.id, 'F1');
      await waitFor(() => present('.help-center__title'), { what: 'the help center', timeoutMs: 20000 });
      assert.equal(await session.execute('return location.pathname;'), '/help');
      await shot('help-center');

      // A topic card, then copying the incoming server's name.
      await session.elementClick(await session.findElement('.help-topic:nth-child(5)'));
      await waitFor(
        async () =>
          JSON.stringify(
            await session.execute(
              `return [...document.querySelectorAll('[data-help-topic]')].map((s) => s.dataset.helpTopic);`,
            ),
          ) === JSON.stringify(['email-apps']),
        { what: 'the email client setup alone' },
      );
      const host = await session.execute(
        `return document.querySelector('.connection-card .connection-card__row .connection-card__text').textContent;`,
      );
      assert.ok(host, 'a server name');
      await session.elementClick(await session.findElement('.connection-card .connection-card__row .copy-button'));
      await waitFor(
        async () =>
          (await session.execute(`return document.querySelector('.copy-button.is-copied')?.textContent ?? '';`)) ===
          'Copied',
        { what: 'the copied marker' },
      );
      // Debian's own Python, which has the GTK bindings.
      const { stdout: clipboard } = await run('/usr/bin/python3', ['-c', READ_CLIPBOARD], {
        env: desktop.env,
        timeout: 10000,
      });
      assert.equal(clipboard, host);
      await shot('help-center-copied');

      // The About entry.
      await session.elementClick(await session.findElement('.help-footer button'));
      await waitFor(() => present('.about-dialog'), { what: 'the About dialog' });
      await session.elementClick(await session.findElement('.about-dialog__close'));
      await waitFor(async () => !(await present('.about-dialog')), { what: 'the About dialog to close' });

      // Back to the mail, and the storage warning's way to the largest messages.
      await session.elementClick(await session.findElement('.help-center__head .btn'));
      await waitFor(() => present('.quota-warning__more'), { what: 'the mail view again' });
      await session.elementClick(await session.findElement('.quota-warning__more'));
      await waitFor(
        async () => (await session.execute(`return document.querySelectorAll('.free-space__row').length;`)) >= 10,
        { what: 'the largest messages' },
      );
      await shot('free-up-space');
      await pressKeys(desktop, window.id, 'Escape');
      await waitFor(async () => !(await present('.free-space')), { what: 'Escape to close the dialog' });
    } finally {
      await session.close();
    }
  },
);
