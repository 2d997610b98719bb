// The content security policy at work in the real web view: the program built with a small
// fixture page (build/velmora-dedi-fixture), driven through WebKitWebDriver under Xvfb.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { dirname, join } from 'node:path';
import { programPath, startDesktop, waitFor } from './support/desktop.mjs';
import { startDriver } from './support/webdriver.mjs';

// Built beside the program when the tests are.
const fixtureProgram = process.env.VELMORA_FIXTURE_PROGRAM ?? join(dirname(programPath), 'velmora-dedi-fixture');

let desktop;
let session;
before(async () => {
  desktop = await startDesktop();
  const driver = await startDriver(desktop);
  session = await driver.newSession(fixtureProgram, ['--automation']);
  await waitFor(() => session.execute("return document.readyState === 'complete' && !!window.__velmora"), {
    what: 'the fixture page',
  });
});
after(async () => {
  await session?.close();
  await desktop?.stop();
});

test("the packed page's own scripts run: hashed inline ones and those loaded by URL", { timeout: 60000 }, async () => {
  const state = await session.execute('return { inline: window.packedInlineRan, probes: window.pageProbeRuns }');
  assert.deepEqual(state, { inline: true, probes: 2 });
});

test('an inline script added after packing does not run', { timeout: 60000 }, async () => {
  const result = await session.executeAsync(`
    const done = arguments[arguments.length - 1];
    document.addEventListener("securitypolicyviolation", (e) => {
      done({ directive: e.violatedDirective, ran: window.injectedRan === true });
    }, { once: true });
    const s = document.createElement("script");
    s.textContent = "window.injectedRan = true";
    document.head.appendChild(s);
  `);
  assert.equal(result.ran, false);
  assert.match(result.directive, /^script-src/);
  assert.equal(await session.execute('return window.injectedRan === true'), false);
});

// The frame's inline script comes first and would post its message before the probe's.
async function frameMessages(attributes) {
  return session.executeAsync(
    `
    const [attributes, done] = arguments;
    const seen = [];
    const frame = document.createElement("iframe");
    window.addEventListener("message", function onMessage(e) {
      if (e.source !== frame.contentWindow) return;
      seen.push(e.data);
      if (e.data === "frame-script-ran") {
        window.removeEventListener("message", onMessage);
        done(seen);
      }
    });
    for (const [k, v] of Object.entries(attributes)) frame.setAttribute(k, v);
    frame.srcdoc = '<script>parent.postMessage("inline-ran", "*")<\\/script><script src="/frame-probe.js"><\\/script>';
    document.body.appendChild(frame);
  `,
    [attributes],
  );
}

test(
  "in a srcdoc frame an inline script does not run, a script of the page's origin does",
  { timeout: 60000 },
  async () => {
    assert.deepEqual(await frameMessages({}), ['frame-script-ran']);
  },
);

test('so too in a sandboxed frame that may run scripts', { timeout: 60000 }, async () => {
  assert.deepEqual(await frameMessages({ sandbox: 'allow-scripts' }), ['frame-script-ran']);
});

test('a route in a frame is the page again, under its own policy with fresh nonces', { timeout: 60000 }, async () => {
  const result = await session.executeAsync(`
    const done = arguments[arguments.length - 1];
    const top = Array.from(document.scripts).map((s) => s.nonce).filter(Boolean);
    const frame = document.createElement("iframe");
    frame.addEventListener("load", () => {
      const w = frame.contentWindow;
      const d = frame.contentDocument;
      const nonces = Array.from(d.scripts).map((s) => s.nonce).filter(Boolean);
      d.addEventListener("securitypolicyviolation", (e) => {
        done({ top, nonces, inline: w.packedInlineRan, probes: w.pageProbeRuns, path: w.location.pathname,
               violated: e.violatedDirective, injected: w.injectedRan === true });
      }, { once: true });
      const s = d.createElement("script");
      s.textContent = "window.injectedRan = true";
      d.head.appendChild(s);
    }, { once: true });
    frame.src = "/settings/advanced";
    document.body.appendChild(frame);
  `);
  assert.equal(result.path, '/settings/advanced');
  assert.equal(result.inline, true);
  assert.equal(result.probes, 2);
  assert.equal(result.injected, false);
  assert.match(result.violated, /^script-src/);
  assert.equal(result.nonces.length, 2);
  assert.equal(result.top.length, 2);
  const all = [...result.top, ...result.nonces];
  for (const n of all) assert.match(n, /^\d+$/);
  assert.equal(new Set(all).size, 4, 'every placeholder of every answer has its own nonce: ' + all.join(', '));
});

test(
  "the page's own network requests are not admitted: connect-src lists only the shell's and the services' origins",
  { timeout: 60000 },
  async () => {
    const result = await session.executeAsync(`
    const done = arguments[arguments.length - 1];
    const violation = new Promise((resolve) => document.addEventListener(
      "securitypolicyviolation", (e) => resolve(e.violatedDirective), { once: true }));
    const loaded = fetch("/inbox").then(() => true, () => false);
    Promise.all([loaded, violation]).then(([loaded, violated]) => done({ loaded, violated }));
  `);
    assert.deepEqual(result, { loaded: false, violated: 'connect-src' });
  },
);

// Mail is shown in sandboxed frames that may run scripts; WebKit hands them the same message
// handler as the page. Only the page's own copy of the shell's script holds this load's capability.
test(
  'a sandboxed frame calling the raw command channel gets no answer, while the page still does',
  { timeout: 120000 },
  async () => {
    const report = await session.executeAsync(`
    const done = arguments[arguments.length - 1];
    const frame = document.createElement("iframe");
    window.addEventListener("message", function onMessage(e) {
      if (e.source !== frame.contentWindow || !e.data || !e.data.channelProbe) return;
      window.removeEventListener("message", onMessage);
      done(e.data.channelProbe);
    });
    frame.setAttribute("sandbox", "allow-scripts");
    frame.srcdoc = '<script src="/frame-channel-probe.js"><\\/script>';
    document.body.appendChild(frame);
  `);
    assert.equal(report.reachable, true, 'WebKit gives frames the handler: the capability is what protects it');
    assert.equal(report.bridge, 'undefined', "the shell's script is not injected into frames");
    assert.equal(report.answers.length, 25);
    for (const { name, answer } of report.answers) {
      // Our replies are JSON texts; WebKit's own answer to an unanswered message is undefined.
      assert.ok(answer.none || answer.value === 'undefined', `${name} was answered: ${JSON.stringify(answer)}`);
    }

    const page = await session.executeAsync(`
    const done = arguments[arguments.length - 1];
    window.__velmora.invoke("plugin:app|version", {}).then((v) => done({ value: v }), (e) => done({ error: String(e) }));
  `);
    assert.deepEqual(page, { value: '1.0.4' });
  },
);
