// Files dragged from another program and dropped on the real program's window, with the real
// mouse under Xvfb: a page that takes the drop gets the files as File objects with their names and
// bytes, in one drop; a page that does not take it gets nothing, and neither files nor a folder
// ever take the view off the packed page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { promisify } from 'node:util';
import { join } from 'node:path';
import { findWindow, programPath, startDesktop, waitFor } from './support/desktop.mjs';
import { dropFiles } from './support/drag.mjs';
import { startDriver } from './support/webdriver.mjs';

const run = promisify(execFile);

let desktop;
let session;
let target; // a point inside the page, on the screen

before(async () => {
  desktop = await startDesktop();
  const driver = await startDriver(desktop);
  session = await driver.newSession(programPath, ['--automation']);
  await waitFor(() => session.execute("return document.readyState === 'complete' && !!window.__velmora"), {
    what: 'the page',
    timeoutMs: 30000,
  });
  const win = await waitFor(() => findWindow(desktop).then((w) => w?.viewable && w), { what: 'the window' });
  const { stdout } = await run('xwininfo', ['-id', win.id], { env: desktop.env });
  target = {
    x: Number(/Absolute upper-left X:\s+(-?\d+)/.exec(stdout)[1]) + 600,
    y: Number(/Absolute upper-left Y:\s+(-?\d+)/.exec(stdout)[1]) + 400,
  };
});
after(async () => {
  await session?.close();
  await desktop?.stop();
});

// Covers the page with a layer of the test's own; `takes` says whether it takes drops. What
// reached it is kept in window.__drops: one entry per drop, each file's name, type, size and bytes.
async function cover(takes) {
  await session.execute(
    `document.getElementById('drop-probe')?.remove();
     window.__drops = [];
     window.__stayed = 'yes';
     const layer = document.createElement('div');
     layer.id = 'drop-probe';
     layer.style = 'position:fixed;inset:0;z-index:2147483647;background:rgba(0,128,0,.15)';
     if (arguments[0]) {
       layer.addEventListener('dragover', (e) => e.preventDefault());
       layer.addEventListener('drop', (e) => {
         e.preventDefault();
         const files = [...e.dataTransfer.files];
         const entry = [];
         window.__drops.push(entry);
         for (const f of files) {
           f.arrayBuffer().then((b) => entry.push({ name: f.name, type: f.type, size: f.size, bytes: [...new Uint8Array(b)] }));
         }
       });
     }
     document.body.appendChild(layer);
     return location.href;`,
    [takes],
  );
  return session.execute('return location.href');
}

function files() {
  const dir = join(desktop.home, 'to-drop');
  mkdirSync(dir, { recursive: true });
  const text = join(dir, 'notes.txt');
  writeFileSync(text, 'Minutes of the meeting\n');
  // A name with quotes, a dash and Cyrillic, and every byte value in the content.
  const binary = join(dir, `it's "Q3" – отчёт.bin`);
  const bytes = Buffer.alloc(600);
  for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 13) % 256;
  writeFileSync(binary, bytes);
  return { dir, text, binary, bytes };
}

test(
  'files dropped on a page that takes the drop arrive as File objects, once, byte for byte',
  { timeout: 60000 },
  async () => {
    const { text, binary, bytes } = files();
    const before = await cover(true);
    assert.ok(await dropFiles(desktop, [text, binary], target), 'the drop took the files');
    await waitFor(async () => (await session.execute('return window.__drops.flat().length')) === 2, {
      what: 'both files read by the page',
    });
    const drops = await session.execute('return window.__drops');
    assert.equal(drops.length, 1, 'one drop');
    const notes = drops[0].find((f) => f.name === 'notes.txt');
    const report = drops[0].find((f) => f.name !== 'notes.txt');
    assert.equal(drops[0].length, 2);
    assert.deepEqual(
      { ...notes, bytes: Buffer.from(notes.bytes).toString() },
      {
        name: 'notes.txt',
        type: 'text/plain',
        size: 23,
        bytes: 'Minutes of the meeting\n',
      },
    );
    assert.equal(report.name, `it's "Q3" – отчёт.bin`);
    assert.equal(report.size, bytes.length);
    assert.ok(Buffer.from(report.bytes).equals(bytes), 'the binary file arrived byte for byte');
    assert.equal(await session.execute('return location.href'), before);
  },
);

test('a drop the page does not take, of files or of a folder, sends the view nowhere', { timeout: 60000 }, async () => {
  const { dir, text } = files();
  const cases = [
    { what: 'files', paths: [text] },
    // A folder is no file for the page; WebKit's own handling would open its address.
    { what: 'a folder', paths: [dir] },
  ];
  for (const c of cases) {
    const before = await cover(false);
    await dropFiles(desktop, c.paths, target);
    // Nothing to wait for: a navigation would have started by now.
    await new Promise((r) => setTimeout(r, 1500));
    const after = await session.execute(
      'return { href: location.href, stayed: window.__stayed ?? null, drops: window.__drops?.length ?? null }',
    );
    assert.deepEqual(after, { href: before, stayed: 'yes', drops: 0 }, c.what);
    assert.equal((await session.windowHandles()).length, 1, c.what);
  }
});
