// Windows that mail asks for, in the real web view (the fixture program under Xvfb): a frame
// sandboxed as the reading pane's is ("allow-scripts allow-popups allow-popups-to-escape-sandbox")
// opens links and window.open() with real clicks. No second window ever appears; web and mail
// addresses reach the desktop's handler (one of the test's own), a mail address with its mail
// fields only; phone numbers, the page's scheme, script URLs, disguised hosts and clicks nobody
// made do not.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { findWindow, fixtureProgramPath, sleep, startDesktop, waitFor } from './support/desktop.mjs';
import { startDriver } from './support/webdriver.mjs';
import { privateHandlers } from './support/handlers.mjs';

const run = promisify(execFile);

let desktop;
let session;
let record;
let origin; // the window's top-left corner on the screen

// The program's windows on the screen: viewable children of the root bigger than a few pixels.
async function shownWindows(desktop) {
  const { stdout } = await run('xwininfo', ['-root', '-children'], { env: desktop.env });
  const ids = stdout
    .split('\n')
    .filter((l) => /^\s+0x[0-9a-f]+ /.test(l))
    .map((l) => l.trim().split(/\s+/)[0]);
  const shown = [];
  for (const id of ids) {
    const info = (await run('xwininfo', ['-id', id], { env: desktop.env })).stdout;
    const width = Number(/Width:\s+(\d+)/.exec(info)[1]);
    if (/Map State:\s+IsViewable/.test(info) && width > 20) shown.push(id);
  }
  return shown;
}

// Each control sits at a fixed place inside the frame, so a click can be aimed from outside it.
const controls = [
  ['velmora', '<button data-open="velmora://localhost/inbox">x</button>'],
  ['javascript', `<button data-open="javascript:parent.postMessage('script-url-ran','*')">x</button>`],
  ['credentials', '<a target="_blank" href="https://corvane.test@evil.example/login">x</a>'],
  ['page-relative', '<a target="_blank" href="/inbox">x</a>'],
  ['https-link', '<a target="_blank" href="https://example.test/x?from=link">x</a>'],
  ['https-open', '<button data-open="https://example.test/opened">x</button>'],
  ['tel', '<a target="_blank" href="tel:+995555123456">x</a>'],
  ['mailto-attach', '<a target="_blank" href="mailto:grace@corvane.test?subject=Hi&attach=/etc/passwd">x</a>'],
];
const rowHeight = 50;
const frameAt = { left: 40, top: 40 };

function frameDocument() {
  const rows = controls
    .map(
      ([, html], i) =>
        `<div style="position:absolute;left:0;top:${i * rowHeight}px;width:300px;height:${rowHeight - 10}px">` +
        html.replace(
          />x</,
          ' style="display:block;width:100%;height:100%;margin:0;padding:0;border:0;background:#ccc">x<',
        ) +
        '</div>',
    )
    .join('');
  const auto = '<a data-auto target="_blank" href="https://example.test/no-click">x</a>';
  return `<body style="margin:0">${rows}${auto}<script src="/popup-probe.js"></script></body>`;
}

before(async () => {
  desktop = await startDesktop();
  record = privateHandlers(desktop.home, ['http', 'https', 'mailto', 'tel', 'velmora', 'javascript']).record;
  const driver = await startDriver(desktop);
  session = await driver.newSession(fixtureProgramPath, ['--automation']);
  await waitFor(() => session.execute("return document.readyState === 'complete' && !!window.__velmora"), {
    what: 'the fixture page',
  });
  const win = await waitFor(() => findWindow(desktop).then((w) => w?.viewable && w), { what: 'the window' });
  const { stdout } = await run('xwininfo', ['-id', win.id], { env: desktop.env });
  origin = {
    x: Number(/Absolute upper-left X:\s+(-?\d+)/.exec(stdout)[1]),
    y: Number(/Absolute upper-left Y:\s+(-?\d+)/.exec(stdout)[1]),
  };
  const ready = await session.executeAsync(
    `
    const [srcdoc, at, done] = arguments;
    const frame = document.createElement("iframe");
    window.__probeMessages = [];
    window.addEventListener("message", (e) => {
      if (e.source !== frame.contentWindow) return;
      window.__probeMessages.push(e.data);
      if (e.data && e.data.popupProbeReady) done(true);
    });
    frame.setAttribute("sandbox", "allow-scripts allow-popups allow-popups-to-escape-sandbox");
    frame.style = "position:fixed;border:0;width:400px;height:400px;z-index:2147483647;left:" + at.left + "px;top:" + at.top + "px";
    frame.srcdoc = srcdoc;
    document.body.appendChild(frame);
  `,
    [frameDocument(), frameAt],
  );
  assert.equal(ready, true);
});
after(async () => {
  await session?.close();
  await desktop?.stop();
});

async function click(name) {
  const i = controls.findIndex(([n]) => n === name);
  const x = origin.x + frameAt.left + 150;
  const y = origin.y + frameAt.top + i * rowHeight + (rowHeight - 10) / 2;
  await run('xdotool', ['mousemove', String(x), String(y), 'click', '1'], { env: desktop.env });
}

const opened = () => (existsSync(record) ? readFileSync(record, 'utf8').trim().split('\n').filter(Boolean) : []);

test(
  'links and window.open from a sandboxed mail frame never make a window; web and mail addresses go to the desktop',
  { timeout: 90000 },
  async () => {
    const before = await session.execute('return location.href');
    assert.deepEqual(await session.windowHandles().then((h) => h.length), 1);
    // What must not open first, then what must: once the last has arrived the others had their time.
    for (const name of ['velmora', 'javascript', 'credentials', 'page-relative', 'tel']) {
      await click(name);
      await sleep(300);
    }
    for (const name of ['https-link', 'https-open', 'mailto-attach']) {
      await click(name);
      await sleep(300);
    }
    await waitFor(() => opened().length >= 3, { what: "the desktop's handler to be called three times" });
    await sleep(1000);
    assert.deepEqual(opened().sort(), [
      'https://example.test/opened',
      'https://example.test/x?from=link',
      'mailto:grace@corvane.test?subject=Hi',
    ]);

    assert.deepEqual(await shownWindows(desktop), [(await findWindow(desktop)).id], 'only the main window is shown');
    assert.equal((await session.windowHandles()).length, 1);
    const seen = await session.execute('return window.__probeMessages');
    assert.ok(!seen.includes('script-url-ran'), 'the script URL ran: ' + JSON.stringify(seen));
    // window.open answers null: the frame holds no handle to any window.
    const opens = seen.filter((m) => m && m.popupProbe);
    assert.deepEqual(
      opens.map((m) => [m.popupProbe.split(':')[0], m.opened]),
      [
        ['velmora', false],
        ['javascript', false],
        ['https', false],
      ],
    );
    assert.equal(await session.execute('return location.href'), before, 'the page stayed');
  },
);
