// The web view's context menu in the real program under Xvfb, opened with a real right click:
// nothing of a browser's navigation is offered, and Open Link hands the link to the desktop's
// handler instead of the view.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { findWindow, programPath, sleep, startDesktop, waitFor } from './support/desktop.mjs';
import { startDriver } from './support/webdriver.mjs';
import { privateHandlers } from './support/handlers.mjs';

const run = promisify(execFile);

let desktop;
let session;
let record;
let origin; // the window's top-left corner on the screen

before(async () => {
  desktop = await startDesktop();
  // The debug mode keeps Inspect Element; this is the user's menu.
  delete desktop.env.VELMORA_DEBUG;
  record = privateHandlers(desktop.home).record;
  const driver = await startDriver(desktop);
  session = await driver.newSession(programPath, ['--automation']);
  await waitFor(() => session.execute("return document.readyState === 'complete' && !!window.__velmora"), {
    what: 'the page',
  });
  const win = await waitFor(() => findWindow(desktop).then((w) => w?.viewable && w), { what: 'the window' });
  const { stdout } = await run('xwininfo', ['-id', win.id], { env: desktop.env });
  origin = {
    x: Number(/Absolute upper-left X:\s+(-?\d+)/.exec(stdout)[1]),
    y: Number(/Absolute upper-left Y:\s+(-?\d+)/.exec(stdout)[1]),
  };
});
after(async () => {
  await session?.close();
  await desktop?.stop();
});

// Puts an element of the test's own over the page and gives its centre in screen coordinates.
async function place(html) {
  const [x, y, w, h] = await session.execute(
    `
    document.getElementById("probe")?.remove();
    const holder = document.createElement("div");
    holder.id = "probe";
    holder.style = "position:fixed;left:100px;top:100px;z-index:2147483647;background:#fff;font-size:32px;padding:20px";
    holder.innerHTML = arguments[0];
    document.body.appendChild(holder);
    const r = holder.firstElementChild.getBoundingClientRect();
    return [r.x, r.y, r.width, r.height];`,
    [html],
  );
  return { x: Math.round(origin.x + x + w / 2), y: Math.round(origin.y + y + h / 2) };
}

// The program's pop-up menus on screen: viewable windows of its own besides the main window.
async function shownMenus() {
  const { stdout } = await run('xwininfo', ['-root', '-children'], { env: desktop.env });
  const ids = stdout
    .split('\n')
    .filter((l) => /^\s+0x[0-9a-f]+ "velmora-dedi"/.test(l))
    .map((l) => l.trim().split(/\s+/)[0]);
  const menus = [];
  for (const id of ids) {
    const info = (await run('xwininfo', ['-id', id], { env: desktop.env })).stdout;
    const width = Number(/Width:\s+(\d+)/.exec(info)[1]);
    if (/Map State:\s+IsViewable/.test(info) && width > 20) menus.push(id);
  }
  return menus;
}

async function rightClick({ x, y }) {
  await run('xdotool', ['mousemove', String(x), String(y), 'click', '3'], { env: desktop.env });
}

test("a right click where only a browser's navigation would be offered shows no menu", { timeout: 60000 }, async () => {
  const spot = await place('<div style="width:300px;height:120px"></div>');
  await rightClick(spot);
  // Nothing to wait for: give a menu ample time to appear, then look.
  await sleep(1500);
  const menus = await shownMenus();
  if (menus.length > 0) await run('xdotool', ['key', 'Escape'], { env: desktop.env });
  assert.deepEqual(menus, [], 'no Back, Forward, Stop or Reload menu');
});

test("Open Link on a web link opens it with the desktop's handler and the page stays", { timeout: 60000 }, async () => {
  const before = await session.execute('return location.href');
  const link = await place('<a href="https://example.org/from-menu?x=1">a link</a>');
  await rightClick(link);
  await waitFor(async () => (await shownMenus()).length > 0, { what: "the link's menu" });
  // The first item is Open Link.
  await run('xdotool', ['key', 'Down', 'Return'], { env: desktop.env });
  await waitFor(() => existsSync(record) && readFileSync(record, 'utf8').trim(), { what: 'the handler to be called' });
  assert.equal(readFileSync(record, 'utf8'), 'https://example.org/from-menu?x=1\n');
  assert.equal(await session.execute('return location.href'), before, 'the view did not navigate');
});
