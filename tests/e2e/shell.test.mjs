// The real program under Xvfb: its window, close-to-hide, reopen by a second start, Quit, and
// the command bridge as the page sees it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { promisify } from 'node:util';
import {
  activateAction,
  busNameOwned,
  findWindow,
  programPath,
  startDesktop,
  startProgram,
  waitFor,
} from './support/desktop.mjs';
import { startDriver } from './support/webdriver.mjs';

const run = promisify(execFile);

let desktop;
before(async () => {
  desktop = await startDesktop();
});
after(async () => {
  await desktop?.stop();
});

test(
  'the window survives a close, comes back on a second start and Quit ends the program',
  { timeout: 90000 },
  async () => {
    const program = startProgram(desktop);
    const shown = await waitFor(() => findWindow(desktop).then((w) => w?.viewable && w), {
      what: 'the Corvane window',
    });
    assert.ok(shown.id);
    // Without a GPU the window's own process loads no GL driver (nor the LLVM a software one
    // brings): only the web process renders.
    const renderNode = existsSync('/dev/dri') && readdirSync('/dev/dri').some((n) => n.startsWith('renderD'));
    if (!renderNode) {
      const drivers = readFileSync(`/proc/${program.pid}/maps`, 'latin1').match(/\S*(\/dri\/|libLLVM)\S*/g) ?? [];
      assert.deepEqual([...new Set(drivers)], [], "no GL driver in the program's own process");
    }

    await activateAction(desktop, 'close-window');
    await waitFor(() => findWindow(desktop).then((w) => w && !w.viewable), { what: 'the window to hide' });
    assert.equal(program.exitCode, null, 'closing the window must not end the program');

    const second = startProgram(desktop);
    const secondExit = await second.exited;
    assert.equal(secondExit.code, 0);
    const back = await waitFor(() => findWindow(desktop).then((w) => w?.viewable && w), {
      what: 'the window to return',
    });
    assert.equal(back.id, shown.id, 'the same window comes back, not a new one');

    await activateAction(desktop, 'close-window');
    await waitFor(() => findWindow(desktop).then((w) => w && !w.viewable), { what: 'the window to hide again' });
    await activateAction(desktop, 'quit');
    const exit = await Promise.race([program.exited, new Promise((r) => setTimeout(() => r('timeout'), 20000))]);
    assert.notEqual(exit, 'timeout', 'Quit must end the program while its window is hidden');
    assert.equal(exit.code, 0);
  },
);

test(
  '--quit ends the running program while its window is hidden, and says so when none runs',
  { timeout: 90000 },
  async () => {
    const lonely = startProgram(desktop, ['--quit']);
    const lonelyExit = await lonely.exited;
    assert.equal(lonelyExit.code, 0);
    assert.match(lonely.output, /velmora: Corvane is not running/);

    const program = startProgram(desktop);
    await waitFor(() => findWindow(desktop).then((w) => w?.viewable && w), { what: 'the Corvane window' });
    await activateAction(desktop, 'close-window');
    await waitFor(() => findWindow(desktop).then((w) => w && !w.viewable), { what: 'the window to hide' });

    const quitter = startProgram(desktop, ['--quit']);
    assert.equal((await quitter.exited).code, 0);
    const exit = await Promise.race([program.exited, new Promise((r) => setTimeout(() => r('timeout'), 20000))]);
    assert.notEqual(exit, 'timeout', '--quit must end the running program');
    assert.equal(exit.code, 0);
    assert.ok(!(await findWindow(desktop))?.viewable, 'no window is shown on the way out');
  },
);

test('the command bridge answers the page with the exact texts', { timeout: 90000 }, async () => {
  const driver = await startDriver(desktop);
  const session = await driver.newSession(programPath, ['--automation']);
  try {
    await waitFor(() => session.execute("return typeof window.__velmora === 'object'"), { what: 'the bridge' });
    const results = await session.executeAsync(`
      const done = arguments[arguments.length - 1];
      const calls = [
        ["watcher_set_unread", { accountId: "a", count: 2.5 }],
        ["watcher_set_unread", { count: "3" }],
        ["Watcher_Poll_Now", {}],
        ["show_native_notification", { payload: { title: "t", body: "b", extra: [1] } }],
        ["watcher_set_unread", { accountId: "a", count: 3 }],
        ["notification_auth_status", {}],
      ];
      Promise.all(calls.map(([name, args]) => window.__velmora.invoke(name, args).then(
        (value) => ({ value }), (error) => ({ error: String(error) })))).then(done);
    `);
    assert.deepEqual(results, [
      {
        error:
          'invalid args `count` for command `watcher_set_unread`: invalid type: floating point `2.5`, expected i64',
      },
      {
        error:
          'invalid args `accountId` for command `watcher_set_unread`: command watcher_set_unread missing required key accountId',
      },
      { error: 'Command Watcher_Poll_Now not found' },
      {
        error: 'invalid args `payload` for command `show_native_notification`: invalid type: sequence, expected a map',
      },
      { value: null },
      { value: 'unavailable' },
    ]);
  } finally {
    await session.close();
    // The driver ends its program without waiting for it; a start before it is gone would only
    // hand its activation to the dying one and leave.
    await waitFor(async () => !(await busNameOwned(desktop.env, 'dev.velmora.Dedi')), {
      what: 'the driven program to end',
    });
  }
});

test('a second start raises the visible window over another one', { timeout: 90000 }, async () => {
  const program = startProgram(desktop);
  try {
    await waitFor(() => findWindow(desktop).then((w) => w?.viewable && w), { what: 'the Corvane window' });
    // Any top-level window mapped later lies above ours.
    const cover = spawn('display', ['-title', 'cover', '-size', '600x400', 'xc:gray'], {
      env: desktop.env,
      stdio: 'ignore',
    });
    desktop.children.push(cover);
    // xwininfo lists the root's children from the top of the stack down.
    const stacking = async () => {
      const { stdout } = await run('xwininfo', ['-root', '-children'], { env: desktop.env });
      const lines = stdout.split('\n');
      return {
        ours: lines.findIndex((l) => l.includes('"Corvane"')),
        cover: lines.findIndex((l) => l.includes('"cover"')),
      };
    };
    // Raised on purpose: our own window may still be raising itself after its start.
    const coverId = await waitFor(
      async () => {
        try {
          return (await run('xdotool', ['search', '--name', '^cover$'], { env: desktop.env })).stdout
            .trim()
            .split('\n')[0];
        } catch {
          return null;
        }
      },
      { timeoutMs: 30000, what: 'the other window' },
    );
    await waitFor(
      async () => {
        await run('xdotool', ['windowraise', coverId], { env: desktop.env });
        const s = await stacking();
        return s.cover >= 0 && s.cover < s.ours;
      },
      { stepMs: 500, what: 'the other window on top' },
    );

    const second = startProgram(desktop);
    assert.equal((await second.exited).code, 0);
    await waitFor(
      async () => {
        const s = await stacking();
        return s.ours < s.cover;
      },
      { what: 'our window above the other one' },
    );
    cover.kill('SIGKILL');
  } finally {
    await activateAction(desktop, 'quit');
    await Promise.race([program.exited, new Promise((r) => setTimeout(r, 20000))]);
  }
});
