// The outbox in the real program: Undo within the delay sends nothing (the service's own outbox
// for mail leaving it stays empty), and a message sent while the service is down waits in the
// Outbox, survives Quit from the program's menu and a new start, is tried again while the window
// is hidden, and goes exactly once when the service is back, with its attachment. The message
// being written when the menu's Quit came is offered back after the new start.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { findWindow, programPath, repoRoot, sleep, startDesktop, waitFor } from './support/desktop.mjs';
import { defaultServicePort, portIsFree, startKeyring, startService } from './support/services.mjs';
import { startDriver } from './support/webdriver.mjs';
import { keepSession } from './support/session.mjs';

const run = promisify(execFile);
const outDir = join(repoRoot, 'tests', 'e2e', 'out');
const ADA = { email: 'ada@corvane.test', password: 'demo-ada-2026' };

let desktop;
let service;
let driver;
let session;
let token;
let port;
let dataDir;

async function startProgram() {
  session = await driver.newSession(programPath, ['--automation']);
  await waitFor(
    () => session.execute("return document.readyState === 'complete' && !!window.__velmora").catch(() => false),
    {
      what: 'the page',
      timeoutMs: 30000,
    },
  );
}

async function mailView() {
  await waitFor(async () => session.execute(`return !!document.querySelector('.btn-compose');`).catch(() => false), {
    what: 'the mail view',
    timeoutMs: 30000,
  });
}

before(async () => {
  port = defaultServicePort();
  if (!(await portIsFree(port))) throw new Error(`port ${port} is in use; the program signs in there`);
  desktop = await startDesktop();
  dataDir = mkdtempSync(join(tmpdir(), 'velmora-e2e-service-'));
  // A keyring, so that the sign-in outlives a restart; a service whose store outlives its stop.
  [service] = await Promise.all([
    startService(desktop, ['--port', String(port), '--data', dataDir]),
    startKeyring(desktop),
  ]);
  driver = await startDriver(desktop);
  await startProgram();
  const ada = await service.signIn(ADA.email, ADA.password);
  token = ada.token;
  await keepSession(session, service, ada);
  await mailView();
});

after(async () => {
  await session?.close();
  await service?.stop();
  await desktop?.stop();
});

// Marks one element so the driver can find it, once it is there.
async function mark(script, args = []) {
  await waitFor(
    () =>
      session.execute(
        `document.querySelectorAll('[data-e2e]').forEach((e) => e.removeAttribute('data-e2e'));
         const el = function () { ${script} }.apply(null, arguments);
         if (el) el.setAttribute('data-e2e', '');
         return !!el;`,
        args,
      ),
    { what: `${script} ${JSON.stringify(args)}` },
  );
  return session.findElement('[data-e2e]');
}

const inPane = (css) => mark(`return document.querySelector('.compose-pane:not([hidden]) ' + arguments[0]);`, [css]);
const button = (scope, text) =>
  mark(
    `return [...document.querySelectorAll(arguments[0] + ' button')].find((b) => b.textContent.trim() === arguments[1]);`,
    [scope, text],
  );

/** @param {{ to: string, subject: string, body: string, file?: string }} message */
async function compose({ to, subject, body, file }) {
  await session.elementClick(await session.findElement('.btn-compose'));
  await waitFor(async () => session.execute(`return !!document.querySelector('.compose-editor');`), {
    what: 'the pane',
  });
  await session.elementSendKeys(await inPane('input[placeholder="Recipients"]'), to);
  await session.elementSendKeys(await inPane('input[placeholder="Subject"]'), subject);
  await session.elementSendKeys(await inPane('.compose-editor'), body);
  if (file) {
    await session.elementSendKeys(await inPane('input[type="file"]'), file);
    await waitFor(async () => session.execute(`return document.querySelectorAll('.compose-file').length === 1;`), {
      what: 'the attachment listed',
    });
  }
}

const sentSubjects = async () =>
  (await service.call('GET', '/api/dedi/messages?folder=Sent&page=1', undefined, token)).json.messages.map(
    (m) => m.subject,
  );
const leaving = async () => (await service.call('GET', '/__test/outbox')).json.messages;
const outboxCount = () =>
  session.execute(`return document.querySelector('[data-testid="outbox-count"]')?.textContent ?? null;`);

test('Undo within the delay sends nothing; without Undo the message leaves once', { timeout: 120000 }, async () => {
  // The delay chosen in Settings → Advanced.
  await session.execute(
    `history.pushState(null, '', '/settings/advanced'); dispatchEvent(new PopStateEvent('popstate')); return true;`,
  );
  const select = await mark(
    `const label = [...document.querySelectorAll('label')].find((l) => l.textContent.trim() === 'Undo for');
     return label && document.getElementById(label.htmlFor);`,
  );
  assert.deepEqual(
    await session.execute(`return [...document.querySelector('[data-e2e]').options].map((o) => o.textContent);`),
    ['Off', '5 seconds', '10 seconds', '20 seconds', '30 seconds'],
  );
  assert.equal(await session.execute(`return document.querySelector('[data-e2e]').value;`), '5');
  await session.execute(
    `const s = document.querySelector('[data-e2e]'); s.value = '10'; s.dispatchEvent(new Event('change', { bubbles: true })); return true;`,
  );
  await session.execute(`document.querySelector('[data-e2e]').scrollIntoView({ block: 'center' }); return true;`);
  mkdirSync(outDir, { recursive: true });
  await run('import', ['-window', (await findWindow(desktop)).id, join(outDir, 'outbox-undo-setting.png')], {
    env: desktop.env,
  });
  assert.equal(await session.execute(`return localStorage.getItem('velmora.desktop.undoSendSeconds');`), '10');
  assert.ok(select);
  await session.elementClick(await button('.settings', 'Back to mail'));
  await mailView();
  const subject = `Second thoughts ${Date.now()}`;
  await compose({ to: 'far@elsewhere.test', subject, body: 'Perhaps not.' });
  await session.elementClick(await button('.compose-header', 'Send'));
  await session.elementClick(await button('.sending-bar', 'Undo'));
  await waitFor(
    async () => session.execute(`return !!document.querySelector('.compose-pane:not([hidden]) .compose-editor');`),
    {
      what: 'the pane back',
    },
  );
  assert.equal(
    await session.execute(`return document.querySelector('.compose-pane input[placeholder="Subject"]').value;`),
    subject,
  );
  assert.match(
    await session.execute(`return document.querySelector('.compose-editor').textContent;`),
    /^Perhaps not\./,
  );
  // Past the delay: nothing left the service for the outside, nothing was filed in Sent.
  await sleep(12000);
  assert.deepEqual(
    (await leaving()).filter((m) => m.subject === subject),
    [],
  );
  assert.ok(!(await sentSubjects()).includes(subject));

  await session.execute(`localStorage.setItem('velmora.desktop.undoSendSeconds', '0'); return true;`);
  await session.elementClick(await button('.compose-header', 'Send'));
  await waitFor(async () => (await leaving()).some((m) => m.subject === subject), {
    what: 'the message leaving',
    timeoutMs: 20000,
  });
  await sleep(2000);
  assert.equal((await leaving()).filter((m) => m.subject === subject).length, 1);
});

test(
  'sent while the service is down: queued across a Quit and a new start, it goes once when the service is back',
  { timeout: 240000 },
  async () => {
    await service.stop();
    const bytes = Buffer.alloc(5000);
    for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 13) % 256;
    const file = join(desktop.home, 'figures.bin');
    writeFileSync(file, bytes);
    const subject = `While offline ${Date.now()}`;
    await compose({ to: 'far@elsewhere.test', subject, body: 'Sent while the service was down.', file });
    await session.elementClick(await button('.compose-header', 'Send'));
    await waitFor(async () => (await outboxCount()) === '1', { what: 'the Outbox count', timeoutMs: 20000 });
    mkdirSync(outDir, { recursive: true });
    const shown = await findWindow(desktop);
    await run('import', ['-window', shown.id, join(outDir, 'outbox-waiting.png')], { env: desktop.env });
    // Kept in the program's data folder: the entry and its attachment.
    const folder = join(desktop.env.XDG_DATA_HOME, 'velmora-dedi', 'outbox');
    const [entry] = readdirSync(folder);
    assert.ok(existsSync(join(folder, entry, 'entry.json')) && existsSync(join(folder, entry, '0')));

    // A message being written when the program's own menu quits it.
    await session.elementClick(await session.findElement('.btn-compose'));
    await session.elementSendKeys(await inPane('input[placeholder="Subject"]'), 'Written at Quit');
    await session.elementSendKeys(await inPane('.compose-editor'), 'Kept by the journal.');
    // The menu's Quit, by its shortcut (a driven program has no name on the bus to be called by).
    await waitFor(
      async () =>
        session.execute(
          `return document.querySelector('.compose-editor')?.textContent.startsWith('Kept by the journal.');`,
        ),
      {
        what: 'the words in the editor',
      },
    );
    // The program may end on the key's press, before its release reaches the window: that is the
    // quit this checks (the waits below), not a failure to send the key.
    await run('xdotool', ['key', '--window', (await findWindow(desktop)).id, 'ctrl+q'], { env: desktop.env }).catch(
      (error) => {
        if (!/BadWindow/.test(String(error.stderr))) throw error;
      },
    );
    await waitFor(async () => (await findWindow(desktop)) === null, { what: 'the program to end', timeoutMs: 20000 });
    await session.close();

    await startProgram();
    await mailView();
    await waitFor(async () => (await outboxCount()) === '1', {
      what: 'the Outbox count after the new start',
      timeoutMs: 20000,
    });
    await waitFor(
      async () =>
        session
          .execute(`return [...document.querySelectorAll('.unsent-offer__subject')].map((e) => e.textContent);`)
          .then((subjects) => subjects.includes('Written at Quit')),
      { what: 'the message written at Quit offered back' },
    );
    assert.ok(!(await sentSubjects().catch(() => [])).includes(subject));

    // Hidden, as after closing the window; the service comes back.
    await session.execute(`window.__velmora.invoke('plugin:window|close', { label: 'main' }); return true;`);
    await waitFor(() => findWindow(desktop).then((w) => w && !w.viewable), { what: 'the window hidden' });
    service = await startService(desktop, ['--port', String(port), '--data', dataDir]);
    await waitFor(async () => (await leaving()).some((m) => m.subject === subject), {
      what: 'the queued message leaving the service',
      timeoutMs: 120000,
      stepMs: 1000,
    });
    await waitFor(async () => (await outboxCount()) === null, { what: 'the Outbox emptied' });
    await sleep(5000);
    const left = (await leaving()).filter((m) => m.subject === subject);
    assert.equal(left.length, 1, 'sent once');
    assert.deepEqual(
      left[0].attachments.map((a) => [a.filename, a.size]),
      [['figures.bin', bytes.length]],
    );
    assert.equal((await sentSubjects()).filter((s) => s === subject).length, 1);
    assert.deepEqual(readdirSync(folder), [], 'nothing left in the outbox folder');
  },
);
