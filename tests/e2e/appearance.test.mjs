// The desktop's light or dark preference, as the desktop portal tells it, reaches the page's
// prefers-color-scheme and the window's theme, and follows the desktop's changes while running.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { join } from 'node:path';
import { programPath, repoRoot, startDesktop, waitFor } from './support/desktop.mjs';
import { startDriver } from './support/webdriver.mjs';

let desktop;
let driver;
before(async () => {
  desktop = await startDesktop();
  driver = await startDriver(desktop);
});
after(async () => {
  await desktop?.stop();
});

// The portal's Settings on the desktop's bus, answering `scheme`; `old`: without ReadOne.
async function startPortal(scheme, { old = false } = {}) {
  const args = [join(repoRoot, 'tests/e2e/support/settings_portal.py'), String(scheme), ...(old ? ['--old'] : [])];
  // Debian's own Python carries the GObject bindings (python3-gi).
  const child = spawn('/usr/bin/python3', args, { env: desktop.env, stdio: ['pipe', 'pipe', 'inherit'] });
  desktop.children.push(child);
  const exited = new Promise((r) => child.on('exit', r));
  const seen = [];
  createInterface({ input: child.stdout }).on('line', (line) => seen.push(JSON.parse(line)));
  await waitFor(() => seen.some((e) => e.kind === 'ready'), { what: 'the settings portal' });
  return {
    calls: () => seen.filter((e) => e.kind === 'call').map((e) => e.method),
    set: (value) => child.stdin.write(`set ${value}\n`),
    async stop() {
      child.kill('SIGTERM');
      await Promise.race([exited, new Promise((r) => setTimeout(r, 5000))]);
    },
  };
}

async function startPage() {
  const session = await driver.newSession(programPath, ['--automation']);
  await waitFor(() => session.execute("return typeof window.__velmora === 'object'"), { what: 'the bridge' });
  return session;
}

function prefersDark(session) {
  return session.execute("return matchMedia('(prefers-color-scheme: dark)').matches");
}

function windowTheme(session) {
  return session.executeAsync(`
    const done = arguments[arguments.length - 1];
    window.__velmora.invoke("plugin:window|theme", {}).then(done, (e) => done("error: " + e));
  `);
}

// Waits until the page and the window both show `scheme`.
async function expectScheme(session, scheme, what) {
  const dark = scheme === 'dark';
  await waitFor(async () => (await prefersDark(session)) === dark, { timeoutMs: 10000, what });
  assert.equal(await windowTheme(session), scheme, `the window's theme agrees with the page (${what})`);
}

test(
  "without a desktop portal the program starts with GTK's own preference, light here",
  { timeout: 90000 },
  async () => {
    const session = await startPage();
    try {
      assert.equal(await prefersDark(session), false);
      assert.equal(await windowTheme(session), 'light');
    } finally {
      await session.close();
    }
  },
);

test(
  "the portal's dark preference reaches the page and its changes follow without a restart",
  { timeout: 90000 },
  async () => {
    const portal = await startPortal(1);
    const session = await startPage();
    try {
      await expectScheme(session, 'dark', "the portal's prefer-dark");
      assert.ok(portal.calls().includes('ReadOne'), 'the portal is read through ReadOne');
      portal.set(2);
      await expectScheme(session, 'light', 'the change to prefer-light');
      portal.set(1);
      await expectScheme(session, 'dark', 'the change back to prefer-dark');
      // No preference: GTK's own, which is light here.
      portal.set(0);
      await expectScheme(session, 'light', 'the change to no preference');
    } finally {
      await session.close();
      await portal.stop();
    }
  },
);

test('a portal from before ReadOne is read through Read', { timeout: 90000 }, async () => {
  const portal = await startPortal(1, { old: true });
  const session = await startPage();
  try {
    await expectScheme(session, 'dark', "the older portal's prefer-dark");
    assert.ok(portal.calls().includes('Read'), 'the older portal is read through Read');
  } finally {
    await session.close();
    await portal.stop();
  }
});
