// window.print() in the real web view (the fixture program under Xvfb, whose page prints on F8,
// and on F9 prints a document from a sandboxed frame of its own, as the mail view prints a
// message): WebKit's print dialog opens as a second window over the program's, Escape dismisses
// it, and the page and the shell answer again. WebKit ignores print() in a view controlled by automation, so
// the program runs here without WebDriver and is driven by the keyboard.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { findWindow, fixtureProgramPath, sleep, startDesktop, startProgram, waitFor } from './support/desktop.mjs';

const run = promisify(execFile);
const asked = /velmora: the page asked to print/g;

let desktop;
let program;
let main;

before(async () => {
  desktop = await startDesktop();
  // The debug line tells each time the web view asked for the dialog.
  desktop.env.VELMORA_DEBUG = '1';
  program = startProgram(desktop, [], fixtureProgramPath);
  main = await waitFor(() => findWindow(desktop).then((w) => w?.viewable && w), { what: 'the window' });
});
after(async () => {
  await desktop?.stop();
});

// The program's viewable windows other than the main one (menus and dialogs), by X id.
async function otherWindows() {
  const { stdout } = await run('xwininfo', ['-root', '-children'], { env: desktop.env });
  const ids = stdout
    .split('\n')
    .filter((l) => /^\s+0x[0-9a-f]+ /.test(l))
    .map((l) => l.trim().split(/\s+/)[0])
    .filter((id) => id !== main.id);
  const shown = [];
  for (const id of ids) {
    const info = (await run('xwininfo', ['-id', id], { env: desktop.env })).stdout;
    const width = Number(/Width:\s+(\d+)/.exec(info)[1]);
    if (/Map State:\s+IsViewable/.test(info) && width > 20) shown.push(id);
  }
  return shown;
}

async function centreOf(id) {
  const { stdout } = await run('xwininfo', ['-id', id], { env: desktop.env });
  const n = (re) => Number(re.exec(stdout)[1]);
  return {
    x: n(/Absolute upper-left X:\s+(-?\d+)/) + Math.round(n(/Width:\s+(\d+)/) / 2),
    y: n(/Absolute upper-left Y:\s+(-?\d+)/) + Math.round(n(/Height:\s+(\d+)/) / 2),
  };
}

// F8 over the page, with the pointer (and so the keyboard, on a desktop without a window
// manager) on the window. Pressed again only while the page has not asked: it may still be loading.
async function printFromPage(times, key = 'F8') {
  const { x, y } = await centreOf(main.id);
  const count = () => (program.output.match(asked) ?? []).length;
  await waitFor(
    async () => {
      await run('xdotool', ['mousemove', String(x), String(y), 'click', '1', 'key', key], { env: desktop.env });
      return waitFor(() => count() === times, { timeoutMs: 3000, what: 'print()' }).catch(() => false);
    },
    { what: 'the page to ask to print', timeoutMs: 30000 },
  );
  return waitFor(() => otherWindows().then((w) => w.length > 0 && w), { what: 'the print dialog' });
}

// Escape on the dialog, as the user's keyboard would send it (the pointer holds the focus).
async function dismiss(dialog) {
  const { x, y } = await centreOf(dialog);
  for (let i = 0; i < 10 && (await otherWindows()).includes(dialog); i++) {
    await run('xdotool', ['mousemove', String(x), String(y), 'key', 'Escape'], { env: desktop.env });
    await sleep(500);
  }
}

test(
  'window.print() shows the print dialog; Escape closes it and printing works again',
  { timeout: 120000 },
  async () => {
    assert.deepEqual(await otherWindows(), []);
    const [dialog] = await printFromPage(1);
    await dismiss(dialog);
    assert.deepEqual(await otherWindows(), [], 'the dialog is gone');
    assert.equal(program.exitCode, null, 'the program still runs');
    // The page and the shell answer: a second print() opens the dialog again.
    const [again] = await printFromPage(2);
    await dismiss(again);
    assert.deepEqual(await otherWindows(), []);
    assert.ok((await findWindow(desktop))?.viewable);
  },
);

test('a sandboxed frame that runs no script prints when the page asks it to', { timeout: 120000 }, async () => {
  const before = (program.output.match(asked) ?? []).length;
  const [dialog] = await printFromPage(before + 1, 'F9');
  await dismiss(dialog);
  assert.deepEqual(await otherWindows(), [], 'the dialog is gone');
  assert.equal(program.exitCode, null, 'the program still runs');
});
