// Reading privately, in the real program: a tracking mail whose remote image, srcset, CSS
// background and video poster each name a loopback recorder of their own is opened with the
// default settings, and no recorder sees a connection until the reader presses "Show images";
// then each of them does, while what never loads in a mail (a font, a refresh, an imported sheet)
// still is not asked for. Its data: image and its own inline (cid:) image show from the start. "Show images" lasts while the message is open; "Always show images from
// …" lets the sender's images load on every open. A deceptive mail's links: a plain one opens at
// once, one whose text names another site asks first, naming the real destination, where Enter
// answers Cancel; the desktop's handler is asked only for what the reader let open. The link
// under the pointer shows where it goes under the message. Settings → Advanced lists the trusted
// sender, takes it off again, and its switch lets every mail's images load. One program start
// serves every check.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createServer } from 'node:net';
import { mkdirSync } from 'node:fs';
import { promisify } from 'node:util';
import { join } from 'node:path';
import { findWindow, pressKeys, programPath, repoRoot, sleep, startDesktop, waitFor } from './support/desktop.mjs';
import { privateHandlers } from './support/handlers.mjs';
import { defaultServicePort, startService } from './support/services.mjs';
import { freePort, startDriver } from './support/webdriver.mjs';
import { keepSession } from './support/session.mjs';

const run = promisify(execFile);
const outDir = join(repoRoot, 'tests', 'e2e', 'out');
const ADA = { email: 'ada@corvane.test', password: 'demo-ada-2026' };
const GIF = 'data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==';
// The message's own inline image, named in its body by content id.
const LOGO = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC';
const SHOP = 'news@shop.test';
const TRACKING = 'Spring sale';
const OTHER = 'Order shipped';
const DECEPTIVE = 'Your account';
// The kinds of remote item that "Show images" lets load, each on a recorder of its own, and one
// recorder for what a mail never loads.
const KINDS = ['image', 'srcset', 'background', 'poster'];

let desktop;
let service;
let session;
let opened;
const recorders = {};

// Counts every connection to its port: an https address on a plain socket still shows that the
// engine asked (its first bytes are the TLS greeting), which is all the test needs to know.
async function startRecorder() {
  const port = await freePort();
  const recorder = { hits: 0 };
  const server = createServer((socket) => {
    recorder.hits += 1;
    socket.on('error', () => {});
    socket.once('data', () => socket.destroy());
    socket.setTimeout(3000, () => socket.destroy());
  });
  await /** @type {Promise<void>} */ (new Promise((done) => server.listen(port, '127.0.0.1', done)));
  recorder.address = `127.0.0.1:${port}`;
  recorder.close = () => new Promise((done) => server.close(done));
  return recorder;
}

const trackingMail = (r) => `
  <p class="pr-text">Our spring sale starts today.</p>
  <p><img id="pr-image" src="https://${r.image.address}/open.png?u=ada" width="40" height="20" alt="sale"></p>
  <p><img id="pr-srcset" srcset="https://${r.srcset.address}/a.png 1x, https://${r.srcset.address}/b.png 2x" width="40" height="20" alt="srcset"></p>
  <div id="pr-background" style="background-image:url(https://${r.background.address}/bg.png);width:40px;height:20px">bg</div>
  <p><video id="pr-poster" poster="https://${r.poster.address}/poster.png" width="40" height="20"></video></p>
  <p><img id="pr-data" src="${GIF}" width="8" height="8" alt="inline"></p>
  <p><img id="pr-cid" src="cid:logo.png" width="8" height="8" alt="logo"></p>
  <style>@font-face{font-family:prfont;src:url(https://${r.never.address}/font.woff)} .pr-text{font-family:prfont}
    @import url(https://${r.never.address}/sheet.css);</style>
  <meta http-equiv="refresh" content="0;url=https://${r.never.address}/refresh">`;

const DECEPTIVE_HTML = `
  <p>Dear customer,</p>
  <p><a id="ln-plain" href="https://example.test/news">Read the news</a></p>
  <p><a id="ln-fake" href="https://evil.test/login">https://bank.example.com</a></p>
  <p><a id="ln-user" href="https://bank.example.com@evil.test/pay">Pay now</a></p>`;

before(async () => {
  desktop = await startDesktop();
  opened = privateHandlers(desktop.home, ['mailto', 'http', 'https']);
  for (const kind of [...KINDS, 'never', 'other']) recorders[kind] = await startRecorder();
  service = await startService(desktop, ['--port', String(defaultServicePort()), '--raw-bodies']);
  const driver = await startDriver(desktop);
  session = await driver.newSession(programPath, ['--automation']);
  await waitFor(() => session.execute("return document.readyState === 'complete' && !!window.__velmora"), {
    what: 'the page',
    timeoutMs: 30000,
  });
  const ada = await service.signIn(ADA.email, ADA.password);
  const mails = [
    [
      `Shop <${SHOP}>`,
      TRACKING,
      trackingMail(recorders),
      [{ filename: 'logo.png', contentType: 'image/png', base64: LOGO }],
    ],
    [
      `Shop <${SHOP}>`,
      OTHER,
      `<p>On its way.</p><p><img src="https://${recorders.other.address}/shipped.png" alt="x"></p>`,
    ],
    ['Bank <alerts@bank.example.com>', DECEPTIVE, DECEPTIVE_HTML],
  ];
  for (const [from, subject, html, attachments = []] of mails) {
    const delivered = await service.call('POST', '/__test/deliver', {
      from,
      to: [ADA.email],
      subject,
      html,
      attachments,
    });
    assert.equal(delivered.status, 200, JSON.stringify(delivered.json));
  }
  await keepSession(session, service, ada);
  await waitFor(
    async () =>
      session
        .execute(
          `return [...document.querySelectorAll('.email-row__subject')].some((s) => s.textContent === arguments[0]);`,
          [DECEPTIVE],
        )
        .catch(() => false),
    { what: 'the mails in the inbox', timeoutMs: 30000 },
  );
});

after(async () => {
  await session?.close();
  for (const recorder of Object.values(recorders)) await recorder.close();
  await desktop?.stop();
});

const hits = () => Object.fromEntries(Object.entries(recorders).map(([kind, r]) => [kind, r.hits]));
const none = () => Object.fromEntries(Object.keys(recorders).map((kind) => [kind, 0]));

async function openMessage(subject) {
  await session.execute(
    `[...document.querySelectorAll('.email-row')].find((r) => r.querySelector('.email-row__subject')?.textContent === arguments[0])
       .querySelector('.email-row__open').click(); return true;`,
    [subject],
  );
  await waitFor(
    async () =>
      session.execute(`return document.querySelector('iframe.email-frame')?.title === arguments[0];`, [subject]),
    {
      what: `the frame of ${subject}`,
    },
  );
  const frame = await session.findElement('iframe.email-frame');
  await waitFor(
    async () =>
      (await inFrame(frame, `return !!document.getElementById('mb-wrap') && document.readyState === 'complete';`)) ===
      true,
    {
      what: `the document of ${subject}`,
    },
  );
  return frame;
}

// A script's answer from inside the frame; null while the frame is being replaced (a change of
// what may load gives it a new document).
async function inFrame(frame, script, args = []) {
  try {
    await session.switchToFrame(frame);
    return await session.execute(script, args);
  } catch {
    return null;
  } finally {
    await session.switchToFrame(null);
  }
}

const imageSource = async () =>
  inFrame(
    await session.findElement('iframe.email-frame'),
    `return document.getElementById('pr-image')?.getAttribute('src') ?? null;`,
  );

const barText = () => session.execute(`return document.querySelector('.remote-bar__text')?.textContent ?? null;`);

async function clickBarButton(text) {
  const clicked = await session.execute(
    `const b = [...document.querySelectorAll('.remote-bar button')].find((e) => e.textContent === arguments[0]);
     b?.click(); return !!b;`,
    [text],
  );
  assert.ok(clicked, `the bar's button ${text}`);
}

// Long enough for anything the frame was going to ask for to have reached a recorder.
const quiet = () => sleep(1500);

test(
  "with the default settings a mail's remote content asks no server until the reader allows it",
  { timeout: 120000 },
  async () => {
    const frame = await openMessage(TRACKING);
    await waitFor(async () => (await barText()) !== null, { what: 'the remote-content bar' });
    assert.equal(await barText(), '5 remote images were held back to protect your privacy.');
    // Written into the mail itself, or one of its own parts: shown at once.
    for (const id of ['pr-data', 'pr-cid']) {
      await waitFor(
        async () =>
          (await inFrame(frame, `return document.getElementById(arguments[0])?.naturalWidth ?? 0;`, [id])) > 0,
        {
          what: `the image ${id}`,
        },
      );
    }
    await quiet();
    assert.deepEqual(hits(), none(), 'nothing was asked before the reader allowed it');
    mkdirSync(outDir, { recursive: true });
    const shown = await findWindow(desktop);
    await run('import', ['-window', shown.id, join(outDir, 'private-reading-held.png')], { env: desktop.env });

    // "Show images": each kind is asked for; what a mail never loads still is not.
    await clickBarButton('Show images');
    await waitFor(async () => (await barText()) === null, { what: 'the bar to go' });
    await waitFor(() => KINDS.every((kind) => recorders[kind].hits > 0), {
      what: `every kind of remote item asked for (${JSON.stringify(hits())})`,
      timeoutMs: 20000,
    });
    await quiet();
    assert.equal(recorders.never.hits, 0, 'no font, sheet or refresh was asked for');

    // For this open only: another message holds its image back, and so does this one opened again.
    const afterShow = hits();
    await openMessage(OTHER);
    await waitFor(async () => (await barText()) === '1 remote image was held back to protect your privacy.', {
      what: 'the bar of the other message',
    });
    await openMessage(TRACKING);
    await waitFor(async () => (await barText()) !== null, { what: 'the bar again' });
    await quiet();
    assert.deepEqual(hits(), afterShow, 'held back again once the message was closed');

    // "Always show images from …": this sender's mail shows them now and on every open. (The engine
    // does not ask again for an address that failed a moment ago, so the other message tells.)
    await clickBarButton(`Always show images from ${SHOP}`);
    await waitFor(async () => (await barText()) === null, { what: 'the bar to go for good' });
    await waitFor(async () => (await imageSource())?.startsWith(`https://${recorders.image.address}/`), {
      what: 'the image back in the message',
    });
    await openMessage(OTHER);
    await waitFor(() => recorders.other.hits > 0, { what: "the other message's image", timeoutMs: 20000 });
    assert.equal(await barText(), null);
    assert.equal(recorders.never.hits, 0);
    assert.deepEqual(opened.lines(), [], 'nothing was handed to the desktop');
  },
);

test(
  'a deceptive link asks before it opens, naming where it goes; Enter answers Cancel',
  { timeout: 120000 },
  async () => {
    const frame = await openMessage(DECEPTIVE);
    const dialog = () =>
      session.execute(
        `const d = document.querySelector('[role="dialog"]');
       return d ? { title: d.querySelector('h2, [id]')?.textContent ?? '', text: d.textContent,
         destination: d.querySelector('[data-testid="link-destination"]')?.textContent ?? null,
         focused: document.activeElement?.textContent ?? null } : null;`,
      );
    const click = async (id) => {
      await session.switchToFrame(frame);
      try {
        await session.elementClick(await session.findElement(`#${id}`));
      } finally {
        await session.switchToFrame(null);
      }
    };

    // A link whose text is not an address opens at once.
    await click('ln-plain');
    await waitFor(() => opened.lines().length === 1, { what: 'the plain link opened', timeoutMs: 10000 });
    assert.equal(await dialog(), null);
    // The pointer rests on it: its destination shows under the message, scheme and host in bold.
    const status = () =>
      session.execute(
        `const s = document.querySelector('[data-testid="link-status"]');
       return [s?.querySelector('strong')?.textContent ?? null, s?.textContent ?? null];`,
      );
    await waitFor(async () => (await status())[1] === 'https://example.test/news', {
      what: "the link's destination under the message",
    });
    assert.deepEqual(await status(), ['https://example.test', 'https://example.test/news']);

    // Its text names the bank, it goes elsewhere: asked, with the real destination; Enter cancels.
    await click('ln-fake');
    await waitFor(async () => (await dialog()) !== null, { what: 'the warning' });
    const warning = await dialog();
    assert.match(warning.text, /Check where this link goes/);
    assert.match(warning.text, /The link reads https:\/\/bank\.example\.com, but it goes to another site\./);
    assert.equal(warning.destination, 'https://evil.test/login');
    assert.equal(warning.focused, 'Cancel');
    mkdirSync(outDir, { recursive: true });
    const window = await findWindow(desktop);
    await run('import', ['-window', window.id, join(outDir, 'private-reading-warning.png')], { env: desktop.env });
    await pressKeys(desktop, window.id, 'Return');
    await waitFor(async () => (await dialog()) === null, { what: 'the warning to close' });
    await sleep(800);
    assert.deepEqual(opened.lines(), ['https://example.test/news']);

    // A user name in front of the host: asked, and opened without it once the reader says Open.
    await click('ln-user');
    await waitFor(async () => (await dialog())?.destination === 'https://evil.test/pay', {
      what: 'the second warning',
    });
    await session.execute(
      `[...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent === 'Open').click(); return true;`,
    );
    await waitFor(() => opened.lines().length === 2, { what: 'the link opened after Open', timeoutMs: 10000 });
    assert.deepEqual(opened.lines(), ['https://example.test/news', 'https://evil.test/pay']);
    assert.deepEqual(await session.windowHandles().then((h) => h.length), 1);
  },
);

test(
  "Settings → Advanced lists the sender whose images always show, takes it off, and loads all mail's images on request",
  { timeout: 120000 },
  async () => {
    const toAdvanced = () =>
      session.execute(
        `history.pushState(null, '', '/settings/advanced'); dispatchEvent(new PopStateEvent('popstate')); return true;`,
      );
    const toMail = async () => {
      await session.execute(
        `history.pushState(null, '', '/inbox'); dispatchEvent(new PopStateEvent('popstate')); return true;`,
      );
      await waitFor(async () => session.execute(`return document.querySelectorAll('.email-row').length > 0;`), {
        what: 'the mail view',
      });
    };
    const listed = () =>
      session.execute(
        `return [...document.querySelectorAll('.remote-senders .set-row__title')].map((e) => e.textContent);`,
      );
    const remoteSwitch = () =>
      session.execute(
        `const label = [...document.querySelectorAll('label.switch')].find((l) => l.querySelector('.switch__title')?.textContent === 'Load remote images');
       return label ? label.querySelector('input').checked : null;`,
      );

    await toAdvanced();
    await waitFor(async () => (await listed()).length === 1, { what: 'the listed sender' });
    assert.deepEqual(await listed(), [SHOP]);
    assert.equal(await remoteSwitch(), false, 'off by default');
    await session.execute(
      `document.querySelector('.remote-senders').scrollIntoView({ block: 'center' }); return true;`,
    );
    mkdirSync(outDir, { recursive: true });
    await run('import', ['-window', (await findWindow(desktop)).id, join(outDir, 'private-reading-settings.png')], {
      env: desktop.env,
    });
    await session.execute(
      `document.querySelector(\`.remote-senders [aria-label="Stop showing images from ${SHOP}"]\`).click(); return true;`,
    );
    await waitFor(async () => (await listed()).length === 0, { what: 'the sender taken off' });

    // Off the list: the sender's images are held back again.
    await toMail();
    await openMessage(TRACKING);
    await waitFor(async () => (await barText()) !== null, { what: 'the bar back' });

    // The switch lets every message's images load without asking.
    await toAdvanced();
    await waitFor(async () => (await remoteSwitch()) !== null, { what: 'the switch' });
    await session.execute(
      `const label = [...document.querySelectorAll('label.switch')].find((l) => l.querySelector('.switch__title')?.textContent === 'Load remote images');
     label.setAttribute('data-e2e-switch', ''); label.scrollIntoView({ block: 'center' }); return true;`,
    );
    await session.elementClick(await session.findElement('[data-e2e-switch] .switch__track'));
    await waitFor(async () => (await remoteSwitch()) === true, { what: 'the switch on' });
    await toMail();
    await openMessage(TRACKING);
    await waitFor(async () => (await imageSource())?.startsWith(`https://${recorders.image.address}/`), {
      what: 'the image in the message',
    });
    assert.equal(await barText(), null);
    await quiet();
    assert.equal(recorders.never.hits, 0);
  },
);
