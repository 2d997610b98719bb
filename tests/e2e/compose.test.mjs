// Compose in the real web view: Ada writes to Grace, attaches a file through the pane's file input
// and sends; the service's copy in Grace's inbox carries the file byte for byte. A file dragged
// from another program with the real mouse and dropped on the pane joins its attachments. The
// editor checks spelling with the desktop's dictionaries: a misspelt English or Russian word is
// offered its correction in the context menu, and choosing it replaces the word.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createHmac } from 'node:crypto';
import { mkdirSync, writeFileSync } from 'node:fs';
import { promisify } from 'node:util';
import { join } from 'node:path';
import { findWindow, programPath, repoRoot, sleep, startDesktop, waitFor } from './support/desktop.mjs';
import { dropFiles } from './support/drag.mjs';
import { defaultServicePort, startService } from './support/services.mjs';
import { startDriver } from './support/webdriver.mjs';
import { keepSession } from './support/session.mjs';

const run = promisify(execFile);
const outDir = join(repoRoot, 'tests', 'e2e', 'out');
const ADA = { email: 'ada@corvane.test', password: 'demo-ada-2026' };
const GRACE = { email: 'grace@corvane.test', password: 'demo-grace-2026', totpSecret: 'JBSWY3DPEHPK3PXP' };

// The authenticator's current code for a base32 secret (SHA-1, 6 digits, 30 s steps).
function totp(secret) {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
  let bits = '';
  for (const c of secret) bits += alphabet.indexOf(c).toString(2).padStart(5, '0');
  const key = Buffer.from(bits.match(/.{8}/g).map((b) => parseInt(b, 2)));
  const counter = Buffer.alloc(8);
  counter.writeBigUInt64BE(BigInt(Math.floor(Date.now() / 30000)));
  const mac = createHmac('sha1', key).update(counter).digest();
  const at = mac[mac.length - 1] & 0xf;
  return String((mac.readUInt32BE(at) & 0x7fffffff) % 1000000).padStart(6, '0');
}

// Grace's token, through her second factor.
async function signInGrace() {
  const first = await service.call('POST', '/api/mobile/auth/login', {
    email: GRACE.email,
    password: GRACE.password,
    deviceId: 'e2e-device',
    platform: 'desktop',
    locale: 'en',
  });
  assert.equal(first.json?.twoFactorRequired, true, JSON.stringify(first.json));
  const second = await service.call('POST', '/api/mobile/auth/2fa', {
    challengeToken: first.json.challengeToken,
    code: totp(GRACE.totpSecret),
  });
  assert.equal(second.status, 200, JSON.stringify(second.json));
  return second.json.token;
}

let desktop;
let service;
let session;
let origin; // the window's top-left corner on the screen

before(async () => {
  desktop = await startDesktop();
  // The desktop's languages choose the dictionaries: English first, then Russian.
  desktop.env.LANGUAGE = 'en_US:ru_RU';
  service = await startService(desktop, ['--port', String(defaultServicePort())]);
  const driver = await startDriver(desktop);
  session = await driver.newSession(programPath, ['--automation']);
  await waitFor(() => session.execute("return document.readyState === 'complete' && !!window.__velmora"), {
    what: 'the page',
    timeoutMs: 30000,
  });
  // Ada signed in the way the page keeps a session: the account in storage, the token in the shell's store.
  const ada = await service.signIn(ADA.email, ADA.password);
  await keepSession(session, service, ada);
  await waitFor(async () => session.execute(`return !!document.querySelector('.btn-compose');`).catch(() => false), {
    what: 'the mail view',
    timeoutMs: 30000,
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

async function openCompose() {
  if (!(await session.execute(`return !!document.querySelector('.compose-editor');`))) {
    await session.elementClick(await session.findElement('.btn-compose'));
  }
  await waitFor(async () => session.execute(`return !!document.querySelector('.compose-editor');`), {
    what: 'the compose pane',
  });
}

// An element of the pane (the nearest holder of both the header and the editor), marked so the
// driver can find it.
async function inPane(css) {
  const marked = await session.execute(
    `let pane = document.querySelector('.compose-editor');
     while (pane && !pane.querySelector('.compose-header')) pane = pane.parentElement;
     const el = pane?.querySelector(arguments[0]);
     document.querySelectorAll('[data-e2e]').forEach((e) => e.removeAttribute('data-e2e'));
     if (el) el.setAttribute('data-e2e', '');
     return !!el;`,
    [css],
  );
  assert.ok(marked, `${css} in the compose pane`);
  return session.findElement('[data-e2e]');
}
const field = (placeholder) => inPane(`input[placeholder="${placeholder}"]`);

test(
  'a message with a file attached through the file input reaches the recipient with the file',
  { timeout: 120000 },
  async () => {
    await openCompose();
    // Every byte value, so nothing on the way may treat the file as text.
    const bytes = Buffer.alloc(3 * 256 + 17, 0);
    for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7) % 256;
    const file = join(desktop.home, 'measurements.bin');
    writeFileSync(file, bytes);
    const subject = `Measurements ${Date.now()}`;

    await session.elementSendKeys(await field('Recipients'), GRACE.email);
    await session.elementSendKeys(await field('Subject'), subject);
    await session.elementSendKeys(
      await session.findElement('.compose-editor'),
      'Hello Grace, the measurements are attached.',
    );
    // What "Attach files" opens is the desktop's file chooser; the driver fills the same input.
    await session.elementSendKeys(await inPane('input[type="file"]'), file);
    await waitFor(
      async () =>
        session.execute(
          `return [...document.querySelectorAll('.compose-file__name')].map((n) => n.textContent).join('|') === 'measurements.bin';`,
        ),
      { what: 'the file in the attachment list' },
    );
    mkdirSync(outDir, { recursive: true });
    const shown = await findWindow(desktop);
    await run('import', ['-window', shown.id, join(outDir, 'compose-attached.png')], { env: desktop.env });

    const send = await session.execute(
      `const b = [...document.querySelectorAll('.compose-header button')].find((x) => x.textContent.trim() === 'Send');
     document.querySelectorAll('[data-e2e]').forEach((e) => e.removeAttribute('data-e2e'));
     if (b) b.setAttribute('data-e2e', ''); return !!b;`,
    );
    assert.ok(send, 'the Send button');
    await session.elementClick(await session.findElement('[data-e2e]'));
    await waitFor(async () => session.execute(`return !document.querySelector('.compose-editor');`), {
      what: 'the pane to close after sending',
      timeoutMs: 30000,
    });
    const error = await session.execute(`return document.querySelector('.compose-error')?.textContent ?? null;`);
    assert.equal(error, null);

    // Grace's inbox on the service, read as Grace.
    const grace = await signInGrace();
    const found = await waitFor(
      async () => {
        const list = await service.call('GET', '/api/dedi/messages?folder=INBOX', undefined, grace);
        return list.json?.messages?.find((m) => m.subject === subject);
      },
      { what: "the message in Grace's inbox", timeoutMs: 20000 },
    );
    const message = await service.call('GET', `/api/dedi/message/${found.uid}?folder=INBOX`, undefined, grace);
    assert.equal(message.status, 200);
    assert.match(message.json.from?.address ?? JSON.stringify(message.json.from), /ada@corvane\.test/);
    assert.match(message.json.plainBody ?? message.json.body ?? '', /the measurements are attached/);
    const attachments = message.json.attachments.map((a) => ({ filename: a.filename, size: a.size }));
    assert.deepEqual(attachments, [{ filename: 'measurements.bin', size: bytes.length }]);
    const download = await fetch(message.json.attachments[0].url, { signal: AbortSignal.timeout(10000) });
    assert.equal(download.status, 200);
    assert.ok(Buffer.from(await download.arrayBuffer()).equals(bytes), 'the file arrived byte for byte');
  },
);

test('a file dragged from the file manager onto the pane joins its attachments', { timeout: 60000 }, async () => {
  await openCompose();
  const file = join(desktop.home, 'agenda.txt');
  writeFileSync(file, '1. Minutes\n2. Budget\n');
  const [x, y, w, h] = await session.execute(
    `const r = document.querySelector('.compose-editor').getBoundingClientRect(); return [r.x, r.y, r.width, r.height];`,
  );
  const dropped = await dropFiles(desktop, [file], {
    x: Math.round(origin.x + x + w / 2),
    y: Math.round(origin.y + y + h / 2),
  });
  assert.ok(dropped, 'the drop took the file');
  await waitFor(
    async () =>
      session
        .execute(
          `return [...document.querySelectorAll('.compose-file')].map((n) => [
        n.querySelector('.compose-file__name')?.textContent, n.querySelector('.compose-file__size')?.textContent]);`,
        )
        .then((files) => files.length === 1 && files[0][0] === 'agenda.txt' && files[0]),
    { what: 'the dropped file in the attachment list' },
  );
  // Nothing of the file went into the text, and the view stayed on the page.
  assert.doesNotMatch(
    await session.execute(`return document.querySelector('.compose-editor').innerHTML;`),
    /file:|agenda/,
  );
  assert.equal(await session.execute(`return location.protocol;`), 'velmora:');

  // A file far larger than any mail may carry is not read at all, and the pane says so by name.
  const huge = join(desktop.home, 'holiday-video.mkv');
  await run('truncate', ['-s', '200M', huge]);
  const droppedHuge = await dropFiles(desktop, [huge], {
    x: Math.round(origin.x + x + w / 2),
    y: Math.round(origin.y + y + h / 2),
  });
  assert.ok(droppedHuge, 'the drop was taken');
  await waitFor(
    async () =>
      session
        .execute(`return document.querySelector('.compose-error')?.textContent ?? '';`)
        .then((t) => t.includes('"holiday-video.mkv" is larger than')),
    { what: 'the refusal of the large file' },
  );
  assert.deepEqual(
    await session.execute(`return [...document.querySelectorAll('.compose-file__name')].map((n) => n.textContent);`),
    ['agenda.txt'],
  );
});

// Types `word` at the end of the editor, selects it and right-clicks it with the real mouse; the
// first item of the menu is then chosen with the keyboard. Returns the editor's text after that.
async function correctWithTheMenu(word) {
  const editor = await session.findElement('.compose-editor');
  await session.execute(`document.querySelector('.compose-editor').innerHTML = ''; return true;`);
  await session.elementSendKeys(editor, `Checking ${word} now`);
  const [x, y, w, h] = await session.execute(
    `const word = arguments[0];
     const editor = document.querySelector('.compose-editor');
     const walker = document.createTreeWalker(editor, NodeFilter.SHOW_TEXT);
     let node;
     while ((node = walker.nextNode()) && !node.textContent.includes(word));
     const at = node.textContent.indexOf(word);
     const range = document.createRange();
     range.setStart(node, at);
     range.setEnd(node, at + word.length);
     const selection = getSelection();
     selection.removeAllRanges();
     selection.addRange(range);
     const r = range.getBoundingClientRect();
     return [r.x, r.y, r.width, r.height];`,
    [word],
  );
  await run(
    'xdotool',
    ['mousemove', String(Math.round(origin.x + x + w / 2)), String(Math.round(origin.y + y + h / 2))],
    {
      env: desktop.env,
    },
  );
  await run('xdotool', ['click', '3'], { env: desktop.env });
  // The menu is a window of its own; give it time to map before the keys go to it.
  await sleep(1500);
  await run('import', ['-window', 'root', join(outDir, `compose-spelling-${word}.png`)], { env: desktop.env });
  await run('xdotool', ['key', 'Down', 'Return'], { env: desktop.env });
  await sleep(500);
  return session.execute(`return document.querySelector('.compose-editor').textContent;`);
}

test(
  "the editor checks spelling in the desktop's languages and the menu offers the corrections",
  { timeout: 90000 },
  async () => {
    await openCompose();
    mkdirSync(outDir, { recursive: true });
    assert.equal(await session.execute(`return document.querySelector('.compose-editor').spellcheck;`), true);
    const cases = [
      { word: 'recieve', corrected: 'Checking receive now' },
      { word: 'здраствуйте', corrected: 'Checking здравствуйте now' },
    ];
    for (const c of cases) {
      assert.equal(await correctWithTheMenu(c.word), c.corrected, c.word);
    }
  },
);
