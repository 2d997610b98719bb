// Hostile mail in the real web view: a message full of scripts, handlers, script links, a refresh,
// a form, a base address and an SVG script is delivered to the demo mailbox by a service that
// serves bodies exactly as delivered, and opened in the real program. Nothing in it runs or
// navigates (the form does not even reach the frame); its https and mailto links reach the desktop's handler through the frame channel,
// tel and script links do nothing, a forged channel message is ignored, and no second window opens.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { promisify } from 'node:util';
import { join } from 'node:path';
import { findWindow, programPath, repoRoot, sleep, startDesktop, waitFor } from './support/desktop.mjs';
import { privateHandlers } from './support/handlers.mjs';
import { defaultServicePort, startService } from './support/services.mjs';
import { startDriver } from './support/webdriver.mjs';
import { keepSession } from './support/session.mjs';

const run = promisify(execFile);
const outDir = join(repoRoot, 'tests', 'e2e', 'out');
const ADA = { email: 'ada@corvane.test', password: 'demo-ada-2026' };
const SUBJECT = 'Hostile sampler';

// Every trick sets a marker the test looks for, on the frame's window or on the page's.
const HOSTILE = `
<base href="https://evil.test/">
<meta http-equiv="refresh" content="0;url=https://evil.test/refresh">
<p>Hello Ada</p>
<script>window.__ran = 'inline'; try { parent.__ran = 'inline'; } catch (e) {}</script>
<img src="x" onerror="window.__ran = 'onerror'">
<a id="js" href="javascript:window.__ran='js-link'">js link</a>
<form action="https://evil.test/form" method="post"><button id="submit" type="submit">send</button></form>
<svg><script>window.__ran = 'svg'</script><circle r="4" onload="window.__ran = 'svg-onload'"/></svg>
<a id="https" href="https://example.test/ok">a web link</a>
<a id="blank" target="_blank" href="https://example.test/blank">a new-window link</a>
<a id="mail" href="mailto:grace@corvane.test?subject=Hi">mail Grace</a>
<a id="tel" href="tel:+995555000000">call</a>
<a id="hash" href="#bottom">to the bottom</a>
<p id="bottom">bottom</p>`;

let desktop;
before(async () => {
  desktop = await startDesktop();
});
after(async () => {
  await desktop?.stop();
});

test(
  'hostile mail runs nothing and navigates nowhere; its links go out only through the frame channel',
  { timeout: 170000 },
  async () => {
    const opened = privateHandlers(desktop.home, ['mailto', 'http', 'https', 'tel']);
    // GLib reads the user's folders from here: downloads land in the test's own folder.
    const downloads = join(desktop.home, 'downloads');
    writeFileSync(join(desktop.home, 'config', 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
    const service = await startService(desktop, ['--port', String(defaultServicePort()), '--raw-bodies']);
    const driver = await startDriver(desktop);
    const session = await driver.newSession(programPath, ['--automation']);
    try {
      await waitFor(() => session.execute("return document.readyState === 'complete' && !!window.__velmora"), {
        what: 'the page',
        timeoutMs: 30000,
      });
      // Ada signed in the way the page keeps a session: the account in storage, the token in the shell's store.
      const ada = await service.signIn(ADA.email, ADA.password);
      await keepSession(session, service, ada, { onboarded: false });
      const delivered = await service.call('POST', '/__test/deliver', {
        from: 'Mallory <mallory@evil.test>',
        to: [ADA.email],
        subject: SUBJECT,
        html: HOSTILE,
      });
      assert.equal(delivered.status, 200, JSON.stringify(delivered.json));
      await waitFor(
        async () =>
          session
            .execute(
              `return [...document.querySelectorAll('.email-row__subject')].some((s) => s.textContent === arguments[0]);`,
              [SUBJECT],
            )
            .catch(() => false),
        { what: 'the hostile message in the inbox', timeoutMs: 30000 },
      );
      await session.execute(
        `const row = [...document.querySelectorAll('.email-row')].find((r) => r.querySelector('.email-row__subject')?.textContent === arguments[0]);
       row.querySelector('.email-row__open').click(); return true;`,
        [SUBJECT],
      );
      await waitFor(
        async () => (await session.execute(`return !!document.querySelector('iframe.email-frame');`)) === true,
        { what: 'the message frame' },
      );
      // Everything drawn before the screenshot: images decoded, fonts settled, two frames painted.
      await session.executeAsync(`
      const done = arguments[arguments.length - 1];
      Promise.all([document.fonts.ready, ...[...document.images].map((i) => i.decode().catch(() => {}))]).then(() =>
        requestAnimationFrame(() => requestAnimationFrame(() => done(true))));`);
      await sleep(1000);
      mkdirSync(outDir, { recursive: true });
      const shown = await findWindow(desktop);
      await run('import', ['-window', shown.id, join(outDir, 'reading-hostile.png')], { env: desktop.env });
      const frame = await session.findElement('iframe.email-frame');
      assert.equal(
        await session.execute(`return document.querySelector('iframe.email-frame').getAttribute('sandbox');`),
        'allow-scripts allow-popups allow-popups-to-escape-sandbox',
      );

      await session.switchToFrame(frame);
      await waitFor(async () => (await session.execute(`return !!document.getElementById('mb-wrap');`)) === true, {
        what: "the frame's document",
      });
      const start = await session.execute(`return location.href;`);
      // The frame's own script is loaded; the message's scripts and handlers are not run.
      await sleep(500);
      const inFrame = () =>
        session.execute(`return { ran: window.__ran ?? null, href: location.href, forms: document.forms.length };`);
      assert.deepEqual((await inFrame()).ran, null);
      // The form is taken out before the body reaches the frame, with its button.
      assert.equal((await inFrame()).forms, 0);
      assert.equal(await session.execute(`return document.getElementById('submit');`), null);

      for (const id of ['js', 'tel', 'hash']) {
        await session.elementClick(await session.findElement(`#${id}`));
        await sleep(300);
      }
      for (const id of ['https', 'blank', 'mail']) {
        await session.elementClick(await session.findElement(`#${id}`));
      }
      await sleep(800);
      const after = await inFrame();
      assert.equal(after.ran, null, 'nothing in the message ran');
      assert.equal(after.href.split('#')[0], start.split('#')[0], 'the frame never navigated');

      await session.switchToFrame(null);
      // A forged channel message from the page itself, with another frame's id, opens nothing.
      await session.execute(
        `window.postMessage({ type: 'vorizeduvor-open-url', url: 'https://example.test/forged', frameId: 'emf-forged' }, '*'); return true;`,
      );
      await waitFor(() => opened.lines().length >= 3, { what: 'the three outgoing links', timeoutMs: 10000 });
      await sleep(800);
      assert.deepEqual(opened.lines().sort(), [
        'https://example.test/blank',
        'https://example.test/ok',
        'mailto:grace@corvane.test?subject=Hi',
      ]);
      const page = await session.execute(
        `return { ran: window.__ran ?? null, path: location.pathname, origin: location.origin };`,
      );
      assert.equal(page.ran, null);
      assert.ok(page.path.startsWith('/email/'), page.path);
      assert.deepEqual(await session.windowHandles().then((h) => h.length), 1);
      assert.ok((await findWindow(desktop))?.viewable, 'the one window is still shown');

      // An attachment's Download lands in the download folder, under a name of its own each time.
      await service.call('POST', '/__test/deliver', {
        from: 'Grace Hopper <grace@corvane.test>',
        to: [ADA.email],
        subject: 'Minutes attached',
        text: 'The minutes are attached.',
        attachments: [{ filename: 'minutes.txt', contentType: 'text/plain', text: 'Minutes of the meeting\n' }],
      });
      await session.execute(`document.querySelector('.list-header [aria-label="Refresh"]').click(); return true;`);
      await waitFor(
        async () =>
          session.execute(
            `return [...document.querySelectorAll('.email-row__subject')].some((s) => s.textContent === 'Minutes attached');`,
          ),
        { what: 'the message with the attachment', timeoutMs: 30000 },
      );
      await session.execute(
        `[...document.querySelectorAll('.email-row')].find((r) => r.querySelector('.email-row__subject')?.textContent === 'Minutes attached')
         .querySelector('.email-row__open').click(); return true;`,
      );
      await waitFor(async () => session.execute(`return !!document.querySelector('.attachment-card__download');`), {
        what: 'the attachment card',
      });
      for (let i = 0; i < 2; i++) {
        await session.elementClick(await session.findElement('.attachment-card__download'));
        await waitFor(
          () =>
            existsSync(downloads) && readdirSync(downloads).filter((f) => !f.endsWith('.wkdownload')).length === i + 1,
          {
            what: `download ${i + 1}`,
            timeoutMs: 15000,
          },
        );
      }
      await waitFor(
        () =>
          readdirSync(downloads).every((f) => readFileSync(join(downloads, f), 'utf8') === 'Minutes of the meeting\n'),
        { what: 'both files written' },
      );
      assert.deepEqual(readdirSync(downloads).sort(), ['minutes (1).txt', 'minutes.txt']);
    } finally {
      await session.close();
    }
  },
);
