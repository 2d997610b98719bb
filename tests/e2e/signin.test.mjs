// A new user's first start of the real program under Xvfb: the login screen in light and dark, the
// demo credentials typed on the keyboard, the mail layout in dark and light, each screenshotted to
// tests/e2e/out/. The program signs in at its build's default service address (config/local.cmake),
// so the reference service must answer there.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { findWindow, programPath, repoRoot, startDesktop, waitFor } from './support/desktop.mjs';
import { defaultServicePort, portIsFree, startKeyring, startService } from './support/services.mjs';
import { startDriver } from './support/webdriver.mjs';

const run = promisify(execFile);
const outDir = join(repoRoot, 'tests', 'e2e', 'out');
const ADA = { email: 'ada@corvane.test', password: 'demo-ada-2026' };

let desktop;
before(async () => {
  desktop = await startDesktop();
  mkdirSync(outDir, { recursive: true });
});
after(async () => {
  await desktop?.stop();
});

test(
  'a new user signs in with the demo credentials: login and mail layout, light and dark',
  { timeout: 170000 },
  async () => {
    const port = defaultServicePort();
    if (!(await portIsFree(port))) {
      throw new Error(
        `port ${port} is in use: the program signs in at its default service address http://127.0.0.1:${port}, ` +
          'so the reference service must be started there (stop whatever holds the port, e.g. a running `make run`)',
      );
    }
    const [service] = await Promise.all([startService(desktop, ['--port', String(port)]), startKeyring(desktop)]);
    const driver = await startDriver(desktop);
    const session = await driver.newSession(programPath, ['--automation']);
    const state = () =>
      session.execute(`
      const root = document.documentElement;
      return {
        layout: document.querySelector('.desktop-root--dedi') ? 'dedi' : document.querySelector('.desktop-root--login') ? 'login' : null,
        theme: root.getAttribute('data-theme'),
        chrome: root.dataset.desktopChrome || null,
        classes: [...root.classList].sort(),
        buttons: [...document.querySelectorAll('.desktop-chrome__btn')].map((b) => b.getAttribute('aria-label')),
        title: document.querySelector('.c-split__title, .sidebar-profile__email')?.textContent ?? null,
        path: location.pathname,
        sidebar: document.body.classList.contains('has-app-sidebar'),
        reloaded: window.__beforeReload !== true,
      };`);
    // Everything drawn: images decoded, fonts settled, two frames painted.
    const painted = () =>
      session.executeAsync(`
      const done = arguments[arguments.length - 1];
      Promise.all([document.fonts.ready, ...[...document.images].map((i) => i.decode().catch(() => {}))]).then(() =>
        requestAnimationFrame(() => requestAnimationFrame(() => done(true))));`);
    const withTheme = async (theme, layout) => {
      // The old document is marked, so that only the reloaded one counts.
      await session.execute(
        `window.__beforeReload = true; localStorage.setItem('velmora-theme', arguments[0]); location.reload(); return true;`,
        [theme],
      );
      await waitFor(
        async () => {
          const s = await state().catch(() => null);
          return s && s.reloaded && s.layout === layout && s.theme === theme;
        },
        { what: `the ${layout} layout in ${theme}` },
      );
      await painted();
    };
    const shoot = async (name) => {
      const file = join(outDir, name);
      const window = await findWindow(desktop);
      assert.ok(window?.viewable, 'the window is shown');
      await run('import', ['-window', window.id, file], { env: desktop.env });
      return file;
    };
    const type = async (windowId, selector, text) => {
      await session.execute(`document.querySelector(arguments[0]).focus(); return true;`, [selector]);
      await run('xdotool', ['type', '--window', windowId, '--delay', '15', text], { env: desktop.env });
      // Key events reach the page after xdotool returns: the field must hold all of it before the
      // focus moves on.
      await waitFor(
        async () => (await session.execute(`return document.querySelector(arguments[0]).value;`, [selector])) === text,
        { what: `${selector} to hold what was typed` },
      );
    };

    try {
      // The chrome draws the window buttons once it knows the platform, right after the first render.
      await waitFor(
        async () => {
          const s = await state().catch(() => null);
          return s?.layout === 'login' && s.buttons.length > 0;
        },
        { what: 'the login screen with the window buttons', timeoutMs: 30000 },
      );
      const first = await state();
      assert.deepEqual(
        { chrome: first.chrome, classes: first.classes, buttons: first.buttons, title: first.title },
        {
          chrome: 'login',
          classes: ['desktop-app', 'desktop-windows'],
          buttons: ['Minimize', 'Maximize', 'Close'],
          title: 'Sign in',
        },
      );

      await withTheme('light', 'login');
      const shots = [await shoot('signin-login-light.png')];
      await withTheme('dark', 'login');
      shots.push(await shoot('signin-login-dark.png'));

      // The footer's language switcher: Georgian, then back to English.
      const chooseLanguage = async (code, title) => {
        await session.execute(
          `document.querySelector('.language-switcher__item[lang="' + arguments[0] + '"]').click(); return true;`,
          [code],
        );
        await waitFor(async () => (await state()).title === title, { what: `the login screen in ${code}` });
        await painted();
      };
      await chooseLanguage('ka', 'შესვლა');
      shots.push(await shoot('signin-login-dark-ka.png'));
      await chooseLanguage('en', 'Sign in');

      // As a new user: the address and password typed, Return to sign in.
      const window = await findWindow(desktop);
      await type(window.id, '#desktop-email', ADA.email);
      await type(window.id, '#desktop-password', ADA.password);
      await run('xdotool', ['key', '--window', window.id, 'Return'], { env: desktop.env });
      // The layout renders first; the chrome's marker and the body class follow in effects.
      await waitFor(
        async () => {
          const s = await state().catch(() => null);
          return s?.layout === 'dedi' && s.chrome === 'dedi' && s.sidebar;
        },
        {
          what: 'the mail layout',
          timeoutMs: 30000,
        },
      ).catch(async (error) => {
        // What the screen shows instead: the typed address and the error box.
        const seen = await session.execute(
          `return [document.querySelector('#desktop-email')?.value, document.querySelector('.login-error')?.textContent];`,
        );
        throw new Error(`${error.message}; the screen shows ${JSON.stringify(seen)}`);
      });
      const signedIn = await state();
      assert.deepEqual(
        { chrome: signedIn.chrome, title: signedIn.title, path: signedIn.path, sidebar: signedIn.sidebar },
        { chrome: 'dedi', title: ADA.email, path: '/inbox', sidebar: true },
      );
      const stored = await session.execute(
        `return [localStorage.getItem('velmora.desktop.accounts.v2'), Object.keys(localStorage)];`,
      );
      assert.match(stored[0], /ada@corvane\.test/);

      // The inbox lists the demo mailbox's messages; opening an unread one reads it on the service.
      const probe = await service.signIn(ADA.email, ADA.password);
      const unreadOnService = async () =>
        (await service.call('GET', '/api/dedi/messages?folder=INBOX&page=1&filter=unread', undefined, probe.token))
          .json;
      const before = await unreadOnService();
      await waitFor(
        async () =>
          Number(await session.execute(`return document.querySelector('.email-list')?.dataset.rowCount ?? 0;`)) > 10,
        { what: 'the inbox rows', timeoutMs: 30000 },
      );
      const listed = await session.execute(
        `return [...document.querySelectorAll('.email-row .email-row__subject')].map((s) => s.textContent);`,
      );
      const firstUnread = before.messages[0];
      assert.ok(
        listed.includes(firstUnread.subject),
        `the list shows ${firstUnread.subject}: ${JSON.stringify(listed)}`,
      );
      await session.execute(
        `const subject = arguments[0];
       const row = [...document.querySelectorAll('.email-row.is-unread')].find((r) => r.querySelector('.email-row__subject')?.textContent === subject);
       row.querySelector('.email-row__open').click();
       return true;`,
        [firstUnread.subject],
      );
      await waitFor(
        async () =>
          (await session.execute(`return document.querySelector('.reading-subject__text')?.textContent ?? null;`)) ===
          firstUnread.subject,
        { what: 'the opened message' },
      );
      await waitFor(async () => (await unreadOnService()).total === before.total - 1, {
        what: 'the message read on the service',
      });
      assert.equal(
        (await unreadOnService()).messages.some((m) => m.uid === firstUnread.uid),
        false,
        'the opened message is no longer unread',
      );

      await withTheme('dark', 'dedi');
      shots.push(await shoot('signin-mail-dark.png'));
      await withTheme('light', 'dedi');
      shots.push(await shoot('signin-mail-light.png'));
      console.log(`# screenshots: ${shots.join(', ')}`);

      // The page's own close button asks the shell to close the window, which only hides it.
      await session.execute(`document.querySelector('.desktop-chrome__btn--close').click(); return true;`);
      await waitFor(async () => (await findWindow(desktop))?.viewable === false, { what: 'the window to hide' });
      await session.executeAsync(
        `const done = arguments[arguments.length - 1];
       window.__velmora.invoke('plugin:window|show', {}).then(() => done(true), (e) => done(String(e)));`,
      );
      await waitFor(async () => (await findWindow(desktop))?.viewable === true, { what: 'the window to come back' });
    } finally {
      await session.close();
    }
  },
);
