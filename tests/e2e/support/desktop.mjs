// A private desktop for whole-program tests: an Xvfb display and a D-Bus session bus of their
// own, temporary data folders, and helpers to look at the program's window.
import { spawn, execFile } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);

export const repoRoot = resolve(new URL('../../..', import.meta.url).pathname);
export const programPath = process.env.VELMORA_PROGRAM ?? join(repoRoot, 'build', 'velmora-dedi');
// The same program serving the small fixture page of tests/e2e/fixtures/page, built beside it.
export const fixtureProgramPath =
  process.env.VELMORA_FIXTURE_PROGRAM ?? join(dirname(programPath), 'velmora-dedi-fixture');

/**
 * A child process with what these helpers keep on it: its output so far and a promise of its end.
 * @typedef {import("node:child_process").ChildProcess & {
 *   output: string,
 *   exited: Promise<{ code: number | null, signal: NodeJS.Signals | null }>,
 * }} Program
 */

// Kills every process whose environment names this cache folder; returns how many were found.
function killStragglers(cacheHome) {
  const marker = `XDG_CACHE_HOME=${cacheHome}\0`;
  let found = 0;
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    if (Number(pid) === process.pid) continue;
    try {
      if (!readFileSync(`/proc/${pid}/environ`, 'latin1').includes(marker)) continue;
      found += 1;
      process.kill(Number(pid), 'SIGKILL');
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return found;
}

export function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms));
}

// Polls `probe` until it returns a truthy value or `timeoutMs` passes.
export async function waitFor(probe, { timeoutMs = 15000, stepMs = 100, what = 'condition' } = {}) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(stepMs);
  }
}

function readLine(stream, timeoutMs, what) {
  return new Promise((resolvePromise, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`no ${what} within ${timeoutMs} ms`)), timeoutMs);
    stream.on('data', (chunk) => {
      text += chunk.toString();
      const nl = text.indexOf('\n');
      if (nl >= 0) {
        clearTimeout(timer);
        resolvePromise(text.slice(0, nl).trim());
      }
    });
  });
}

// The program says once, on the first close of its window where no panel shows its status item,
// that it keeps running. That note is a test of its own (background.test.mjs): elsewhere the
// desktop starts with it already told, so that it is not one more notification in every test.
// With `accessibility` the desktop has an accessibility bus too (at-spi2-core's launcher on the
// private session bus), and programs started on it expose their widgets there as under a screen
// reader; otherwise they are told to leave it alone.
export async function startDesktop({ backgroundNoteTold = true, accessibility = false } = {}) {
  const home = mkdtempSync(join(tmpdir(), 'velmora-e2e-'));
  const children = [];
  if (backgroundNoteTold) {
    mkdirSync(join(home, 'data', 'velmora-dedi'), { recursive: true });
    writeFileSync(join(home, 'data', 'velmora-dedi', 'background-note-shown'), 'shown\n');
  }

  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  children.push(xvfb);
  const display = ':' + (await readLine(xvfb.stdio[3], 10000, 'Xvfb display'));

  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  children.push(bus);
  const busAddress = await readLine(bus.stdout, 10000, 'D-Bus address');

  /** @type {NodeJS.ProcessEnv} */
  const env = {
    ...process.env,
    DISPLAY: display,
    DBUS_SESSION_BUS_ADDRESS: busAddress,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_RUNTIME_DIR: home,
    NO_AT_BRIDGE: '1',
    GTK_A11Y: 'none',
  };
  if (accessibility) {
    delete env.NO_AT_BRIDGE;
    delete env.GTK_A11Y;
    const launcher = spawn('/usr/libexec/at-spi-bus-launcher', ['--launch-immediately'], {
      env,
      stdio: 'ignore',
    });
    children.push(launcher);
    await waitFor(() => busNameOwned(env, 'org.a11y.Bus'), { what: 'the accessibility bus', timeoutMs: 10000 });
  }

  async function stop() {
    for (const child of children.reverse()) {
      if (child.exitCode === null) child.kill('SIGKILL');
    }
    // What the desktop's children started in turn (the program a WebDriver launched, its web
    // processes) is found by this desktop's environment and ended too, so nothing still writes
    // into the folder when it goes.
    for (let i = 0; i < 50 && killStragglers(env.XDG_CACHE_HOME) > 0; i++) await sleep(100);
    rmSync(home, { recursive: true, force: true, maxRetries: 50, retryDelay: 100 });
  }

  return { env, display, busAddress, home, children, stop };
}

// Starts the program (or another build of it) on the desktop; its output is collected in `.output`.
export function startProgram(desktop, args = [], program = programPath) {
  const child = /** @type {Program} */ (spawn(program, args, { env: desktop.env, stdio: ['ignore', 'pipe', 'pipe'] }));
  child.output = '';
  child.stdout.on('data', (d) => (child.output += d));
  child.stderr.on('data', (d) => (child.output += d));
  child.exited = new Promise((r) => child.on('exit', (code, signal) => r({ code, signal })));
  desktop.children.push(child);
  return child;
}

// The program's top-level window named `title`: its X id and map state, or null.
export async function findWindow(desktop, title = 'Corvane') {
  try {
    const { stdout } = await run('xwininfo', ['-root', '-tree'], { env: desktop.env });
    const line = stdout.split('\n').find((l) => l.includes(`"${title}"`));
    if (!line) return null;
    const id = line.trim().split(/\s+/)[0];
    const info = await run('xwininfo', ['-id', id], { env: desktop.env });
    const viewable = /Map State:\s+IsViewable/.test(info.stdout);
    return { id, viewable };
  } catch {
    return null;
  }
}

// Whether a name is owned on the desktop's session bus (false when the bus cannot be asked).
/** @param {NodeJS.ProcessEnv} env @param {string} name @returns {Promise<boolean>} */
export function busNameOwned(env, name) {
  return run(
    'gdbus',
    [
      'call',
      '--session',
      '--dest',
      'org.freedesktop.DBus',
      '--object-path',
      '/org/freedesktop/DBus',
      '--method',
      'org.freedesktop.DBus.NameHasOwner',
      name,
    ],
    { env, timeout: 10_000 },
  ).then(
    ({ stdout }) => stdout.includes('true'),
    () => false,
  );
}

// Activates one of the program's application actions over D-Bus, as a menu click would.
export async function activateAction(desktop, action, appId = 'dev.velmora.Dedi') {
  const path = '/' + appId.replaceAll('.', '/');
  await run(
    'gdbus',
    [
      'call',
      '--session',
      '--dest',
      appId,
      '--object-path',
      path,
      '--method',
      'org.gtk.Actions.Activate',
      action,
      '[]',
      '{}',
    ],
    { env: desktop.env },
  );
}

export async function screenshot(desktop, file) {
  await run('import', ['-window', 'root', file], { env: desktop.env });
}

// Sends a key press to the window, as the user's keyboard would (a shortcut such as "ctrl+w").
export async function pressKeys(desktop, windowId, keys) {
  await run('xdotool', ['key', '--window', windowId, keys], { env: desktop.env });
}
