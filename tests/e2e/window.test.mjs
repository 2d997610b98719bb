// The real program's window as the user handles it, driven under Xvfb: resizing at the frame's
// edge down to the minimum, and the page coming back after its web
// process died. One program start serves the checks, in order.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { dirname, join } from 'node:path';
import {
  findWindow,
  pressKeys,
  programPath,
  screenshot,
  sleep,
  startDesktop,
  startProgram,
  waitFor,
} from './support/desktop.mjs';
import { startNotificationServer } from './support/services.mjs';
import { startDriver } from './support/webdriver.mjs';

const fixtureProgram = process.env.VELMORA_FIXTURE_PROGRAM ?? join(dirname(programPath), 'velmora-dedi-fixture');

const run = promisify(execFile);

let desktop;
before(async () => {
  desktop = await startDesktop();
});
after(async () => {
  await desktop?.stop();
});

async function geometry(id) {
  const { stdout } = await run('xwininfo', ['-id', id], { env: desktop.env });
  const field = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(stdout)[1]);
  return {
    x: field('Absolute upper-left X'),
    y: field('Absolute upper-left Y'),
    width: field('Width'),
    height: field('Height'),
  };
}

async function xdotool(...args) {
  await run('xdotool', args, { env: desktop.env });
}

// A press on (x, y), moved in steps to (toX, toY), and released, as a hand would drag.
async function drag(x, y, toX, toY) {
  await xdotool('mousemove', String(x), String(y));
  await sleep(150);
  await xdotool('mousedown', '1');
  for (let step = 1; step <= 4; step++) {
    await sleep(100);
    await xdotool(
      'mousemove',
      String(Math.round(x + ((toX - x) * step) / 4)),
      String(Math.round(y + ((toY - y) * step) / 4)),
    );
  }
  await sleep(150);
  await xdotool('mouseup', '1');
  await sleep(400);
}

test("the window's edges resize it, down to the page's minimum of 960 × 640", { timeout: 60000 }, async () => {
  const driver = await startDriver(desktop);
  const session = await driver.newSession(programPath, ['--automation']);
  try {
    await waitFor(() => session.execute("return document.readyState === 'complete'"), { what: 'the page' });
    const windowId = (await waitFor(() => findWindow(desktop).then((w) => w?.viewable && w), { what: 'the window' }))
      .id;
    await resizeChecks(session, windowId);
  } finally {
    await session.close();
  }
});

async function resizeChecks(session, windowId) {
  const pageSize = () => session.execute('return { width: window.innerWidth, height: window.innerHeight }');
  const before = await geometry(windowId);
  const page = await pageSize();
  assert.deepEqual(page, { width: 1280, height: 860 });

  const edgeX = before.x + before.width - 2;
  const edgeY = before.y + before.height - 2;
  await drag(edgeX, edgeY, edgeX + 120, edgeY + 60);
  const grown = await geometry(windowId);
  assert.equal(grown.width, before.width + 120, 'the right edge follows the pointer');
  assert.equal(grown.height, before.height + 60, 'so does the bottom edge');
  await waitFor(async () => (await pageSize()).width === 1400, { what: 'the page to follow the window' });

  await drag(grown.x + grown.width - 2, grown.y + grown.height - 2, grown.x + 200, grown.y + 200);
  await waitFor(async () => (await pageSize()).width < 1400, { what: 'the page to shrink' });
  assert.deepEqual(await pageSize(), { width: 960, height: 640 }, 'the page never gets smaller than its minimum');
}

// The program's web process (the page), or null while there is none.
async function webProcess(windowId) {
  const { stdout } = await run('xprop', ['-id', windowId, '_NET_WM_PID'], { env: desktop.env });
  const pid = /=\s*(\d+)/.exec(stdout)[1];
  const { stdout: children } = await run('ps', ['-o', 'pid=,args=', '--ppid', pid]);
  const line = children.split('\n').find((l) => l.includes('WebKitWebProcess'));
  return line ? Number(line.trim().split(/\s+/)[0]) : null;
}

// The fixture page sets a launcher badge of its own on every load (fixtures/page/page-probe.js): a
// new badge is a new page whose command reached the native side and was carried out.
test(
  "a killed page comes back and answers; after three ends in a minute Reload is the user's",
  { timeout: 120000 },
  async () => {
    const notifier = await startNotificationServer(desktop);
    const program = startProgram(desktop, [], fixtureProgram);
    try {
      const windowId = (await waitFor(() => findWindow(desktop).then((w) => w?.viewable && w), { what: 'the window' }))
        .id;
      const loads = () => notifier.badges().length;
      await waitFor(() => loads() === 1, { what: "the page's first badge" });
      const kill = async () => {
        const pid = await waitFor(() => webProcess(windowId), { timeoutMs: 30000, what: "the page's web process" });
        process.kill(pid, 'SIGKILL');
        await waitFor(async () => (await webProcess(windowId)) !== pid, { what: 'the web process to end' });
      };

      await kill();
      await waitFor(() => loads() === 2, { timeoutMs: 30000, what: 'a fresh page after the crash' });
      assert.match(program.output, /velmora: the page ended \(it crashed\); reloading it/);

      await kill();
      await waitFor(() => loads() === 3, { timeoutMs: 30000, what: 'the page after the second crash' });
      await kill();
      // The third end within the minute: no reload loop, the native notice instead.
      await waitFor(() => /3 times within a minute; waiting for Reload or Quit/.test(program.output), {
        what: 'the notice',
      });
      await sleep(1500);
      assert.equal(await webProcess(windowId), null, 'no page is started again by itself');
      assert.equal(loads(), 3);
      await screenshot(desktop, new URL('./out/window-crash-notice.png', import.meta.url).pathname);

      // Enter takes the notice's suggested action: Reload.
      await pressKeys(desktop, windowId, 'Return');
      await waitFor(() => loads() === 4, { timeoutMs: 30000, what: 'the page reloaded by the user' });
      assert.equal(program.exitCode, null);
    } finally {
      program.kill('SIGKILL');
    }
  },
);
