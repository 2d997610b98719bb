// The page's facilities in the real program (local deployment) under Xvfb: the permission
// refusals, the HTTP client against a loopback tenant origin, the link opener with a handler of
// the test's own, window reads, and process restart and exit.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { readFileSync, existsSync } from 'node:fs';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { dirname, join } from 'node:path';
import { findWindow, programPath, startDesktop, waitFor } from './support/desktop.mjs';
import { startDriver } from './support/webdriver.mjs';
import { privateHandlers } from './support/handlers.mjs';

const run = promisify(execFile);
// The local deployment's tenant origins (config/local.cmake): a test server must sit on one.
const tenantPorts = [8787, 8788, 8789, 8790, 8791, 8792];

let desktop;
let driver;
let session;
let server;
let origin;
let opened;

function listenOnFreeTenantPort(handler) {
  return new Promise((resolve, reject) => {
    const ports = [...tenantPorts].reverse();
    const attempt = () => {
      const port = ports.shift();
      if (port === undefined) return reject(new Error('no free tenant port among ' + tenantPorts.join(', ')));
      const s = createServer(handler);
      s.once('error', attempt);
      s.listen(port, '127.0.0.1', () => resolve({ server: s, origin: `http://127.0.0.1:${port}` }));
    };
    attempt();
  });
}

const held = new Set();
function serve(req, res) {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const body = Buffer.concat(chunks).toString('latin1');
    if (req.url === '/api/dedi/folders') {
      res.writeHead(200, { 'content-type': 'application/json', 'x-auth': req.headers.authorization ?? '' });
      return res.end(JSON.stringify([{ name: 'INBOX', unread: 3 }]));
    }
    if (req.url === '/redirect') {
      res.writeHead(302, { location: '/api/dedi/folders' });
      return res.end('moved');
    }
    if (req.url === '/away') {
      res.writeHead(302, { location: 'http://127.0.0.1:1/elsewhere' });
      return res.end();
    }
    if (req.url === '/echo') {
      res.writeHead(200, { 'content-type': 'text/plain' });
      return res.end(`${req.method} ${req.headers['content-type'] ?? ''}\n${body}`);
    }
    if (req.url === '/slow') {
      held.add(res);
      return;
    }
    res.writeHead(404);
    res.end();
  });
}

before(async () => {
  desktop = await startDesktop();
  ({ server, origin } = await listenOnFreeTenantPort(serve));
  opened = privateHandlers(desktop.home, ['mailto', 'http', 'https', 'otpauth']);
  driver = await startDriver(desktop);
  session = await driver.newSession(programPath, ['--automation']);
  await waitFor(() => session.execute("return document.readyState === 'complete' && !!window.__velmora"), {
    what: 'the page',
  });
});
after(async () => {
  for (const res of held) res.destroy();
  await session?.close();
  server?.close();
  await desktop?.stop();
});

// Each call's outcome as the page sees it: { value } or { error } (the rejection as text).
async function invokeAll(calls) {
  return session.executeAsync(
    `
    const [calls, done] = arguments;
    Promise.all(calls.map(([name, args]) => window.__velmora.invoke(name, args).then(
      (value) => ({ value }), (error) => ({ error: String(error) })))).then(done);
  `,
    [calls],
  );
}

test('what the page may not do is refused by the permissions, and the window stays', { timeout: 60000 }, async () => {
  const results = await invokeAll([
    ['plugin:window|hide', {}],
    ['plugin:window|set_title', { value: 'x' }],
    ['plugin:window|set_size', {}],
    ['plugin:app|app_hide', {}],
    ['plugin:notification|remove_listener', {}],
    ['plugin:window|is_visible', {}],
    ['plugin:window|title', {}],
    ['plugin:window|get_all_windows', {}],
    ['plugin:updater|install', { rid: 99 }],
  ]);
  assert.deepEqual(results, [
    { error: 'Command plugin:window|hide not allowed by ACL' },
    { error: 'Command plugin:window|set_title not allowed by ACL' },
    { error: 'Command plugin:window|set_size not allowed by ACL' },
    { error: 'Command plugin:app|app_hide not allowed by ACL' },
    { error: 'Command plugin:notification|remove_listener not allowed by ACL' },
    { value: true },
    { value: 'Corvane' },
    { value: ['main'] },
    { error: 'There is no update 99; check for updates again' },
  ]);
  assert.ok((await findWindow(desktop))?.viewable);
});

test(
  "the link opener opens its scope with the desktop's handler and refuses the rest",
  { timeout: 60000 },
  async () => {
    const settings = 'x-apple.systempreferences:com.apple.preference.notifications';
    const results = await invokeAll([
      ['plugin:opener|open_url', { url: 'mailto:ada@corvane.test?subject=Hi' }],
      ['plugin:opener|open_url', { url: 'file:///etc/passwd' }],
      ['plugin:opener|open_url', { url: 'x-apple.systempreferences:com.apple.preference.security' }],
      ['plugin:opener|open_url', { url: settings }],
      ['plugin:opener|open_url', { url: 'https://corvane.example/help' }],
    ]);
    assert.deepEqual(results[0], { value: null });
    assert.deepEqual(results[4], { value: null });
    assert.deepEqual(results[1], { error: 'Not allowed to open url file:///etc/passwd' });
    assert.deepEqual(results[2], {
      error: 'Not allowed to open url x-apple.systempreferences:com.apple.preference.security',
    });
    // Allowed, but no handler exists on this desktop: a failure, not a success, and not a refusal.
    assert.ok(results[3].error, JSON.stringify(results[3]));
    assert.doesNotMatch(results[3].error, /Not allowed/);
    const seen = await waitFor(
      () =>
        existsSync(opened.record) &&
        readFileSync(opened.record, 'utf8').trim().split('\n').length === 2 &&
        readFileSync(opened.record, 'utf8'),
      { what: 'the handler to run twice' },
    );
    assert.deepEqual(seen.trim().split('\n').sort(), [
      'https://corvane.example/help',
      'mailto:ada@corvane.test?subject=Hi',
    ]);
  },
);

// The two-factor set-up's link goes to the desktop's otpauth: handler through an operation of its
// own; the general opener (which mail's links reach too) still refuses the scheme.
test(
  "an authenticator link opens with the desktop's handler through its own operation only",
  { timeout: 60000 },
  async () => {
    const link = 'otpauth://totp/Corvane:ada%40corvane.test?secret=JBSWY3DPEHPK3PXP&issuer=Corvane';
    const results = await invokeAll([
      ['plugin:opener|open_url', { url: link }],
      ['plugin:opener|open_authenticator_link', { url: 'https://corvane.example/help' }],
      ['plugin:opener|open_authenticator_link', { url: link }],
    ]);
    assert.deepEqual(results, [
      { error: `Not allowed to open url ${link}` },
      { error: 'This is not an authenticator link' },
      { value: null },
    ]);
    await waitFor(() => opened.lines().includes(link), { what: 'the handler to get the link' });
    assert.equal(opened.lines().filter((l) => l.startsWith('otpauth:')).length, 1);
  },
);

test('the HTTP client reaches a tenant origin and nothing else', { timeout: 60000 }, async () => {
  const results = await session.executeAsync(
    `
    const [origin, done] = arguments;
    const outcome = (p) => p.then(async (r) => ({ status: r.status, url: r.url, location: r.headers.get("location"),
        auth: r.headers.get("x-auth"), text: await r.text() }),
      (e) => ({ name: e.name, message: e.message }));
    const form = new FormData();
    form.append("subject", "Hello");
    form.append("file", new File(["hi there"], "hi.txt", { type: "text/plain" }));
    Promise.all([
      outcome(window.__velmora.fetch(origin + "/api/dedi/folders", { headers: { Authorization: "Bearer t" } })),
      outcome(window.__velmora.fetch(origin + "/redirect", { maxRedirections: 0 })),
      outcome(window.__velmora.fetch(origin + "/redirect")),
      outcome(window.__velmora.fetch(origin + "/echo", { method: "POST", body: '{"a":1}',
        headers: { "Content-Type": "application/json" } })),
      outcome(window.__velmora.fetch(origin + "/echo", { method: "POST", body: form })),
      outcome(window.__velmora.fetch(origin.toUpperCase().replace("HTTP:", "http:") + "/api/dedi/folders")),
      outcome(window.__velmora.fetch("http://127.0.0.1:1/api/dedi/folders")),
      outcome(window.__velmora.fetch("https://evil.example/api/dedi/folders")),
      outcome(window.__velmora.fetch(origin.replace("127.0.0.1", "127.0.0.1@evil.example") + "/")),
      outcome(window.__velmora.fetch(origin + "/away")),
    ]).then(done);
  `,
    [origin],
  );
  assert.deepEqual(results[0], {
    status: 200,
    url: origin + '/api/dedi/folders',
    location: null,
    auth: 'Bearer t',
    text: '[{"name":"INBOX","unread":3}]',
  });
  assert.equal(results[1].status, 302);
  assert.equal(results[1].location, '/api/dedi/folders');
  assert.equal(results[2].status, 200);
  assert.equal(results[2].url, origin + '/api/dedi/folders');
  assert.equal(results[3].text, 'POST application/json\n{"a":1}');
  assert.match(results[4].text, /^POST multipart\/form-data; boundary=/);
  assert.match(results[4].text, /name="file"; filename="hi.txt"\r\nContent-Type: text\/plain\r\n\r\nhi there\r\n/);
  assert.equal(results[5].status, 200);
  const refused = (url) => ({ name: 'TypeError', message: `url not allowed on the configured scope: ${url}` });
  assert.deepEqual(results[6], refused('http://127.0.0.1:1/api/dedi/folders'));
  assert.deepEqual(results[7], refused('https://evil.example/api/dedi/folders'));
  assert.deepEqual(results[8], refused(origin.replace('127.0.0.1', '127.0.0.1@evil.example') + '/'));
  assert.deepEqual(results[9], refused('http://127.0.0.1:1/elsewhere'));
});

test('a cancelled request rejects with an AbortError', { timeout: 60000 }, async () => {
  const result = await session.executeAsync(
    `
    const [origin, done] = arguments;
    const controller = new AbortController();
    const pending = window.__velmora.fetch(origin + "/slow", { signal: controller.signal });
    setTimeout(() => controller.abort(), 200);
    pending.then((r) => done({ status: r.status }), (e) => done({ name: e.name, message: e.message }));
  `,
    [origin],
  );
  assert.deepEqual(result, { name: 'AbortError', message: 'Request cancelled' });
  await waitFor(() => held.size > 0, { what: 'the request to reach the server' });
});

// On the fixture page, which has no link handling of its own: what opens is the shell's doing.
test('links to _blank, or clicked with Control, open outside the web view', { timeout: 90000 }, async () => {
  await session.close();
  session = await driver.newSession(join(dirname(programPath), 'velmora-dedi-fixture'), ['--automation']);
  await waitFor(() => session.execute("return document.readyState === 'complete' && !!window.__velmora"), {
    what: 'the fixture page',
  });
  await session.execute(`
    const add = (href, target) => {
      const a = document.createElement("a");
      a.href = href;
      if (target) a.target = target;
      a.textContent = href;
      document.body.appendChild(a);
      return a;
    };
    add("https://corvane.example/blank", "_blank").click();
    add("mailto:grace@corvane.test").dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, ctrlKey: true }));
    // Handled by the page already, or not an address for the opener: left alone.
    const handled = add("https://corvane.example/handled", "_blank");
    handled.addEventListener("click", (e) => e.preventDefault());
    handled.click();
    add("file:///etc/passwd", "_blank").click();
    return true;
  `);
  const lines = () => (existsSync(opened.record) ? readFileSync(opened.record, 'utf8').trim().split('\n') : []);
  await waitFor(
    () => lines().includes('https://corvane.example/blank') && lines().includes('mailto:grace@corvane.test'),
    {
      what: 'the links to be opened',
    },
  );
  assert.ok(!lines().includes('https://corvane.example/handled'));
  assert.ok(!lines().some((l) => l.startsWith('file:')));

  await session.close();
  session = await driver.newSession(programPath, ['--automation']);
  await waitFor(() => session.execute("return document.readyState === 'complete' && !!window.__velmora"), {
    what: 'the page',
  });
});

async function windowPid(id) {
  const { stdout } = await run('xprop', ['-id', id, '_NET_WM_PID'], { env: desktop.env });
  return Number(stdout.split('=')[1]);
}

test('restart replaces the process with a fresh copy, exit ends it', { timeout: 90000 }, async () => {
  const before = await waitFor(() => findWindow(desktop).then((w) => w?.viewable && w), { what: 'the window' });
  const pid = await windowPid(before.id);
  assert.ok(pid > 0);
  // A mark on the old window: the fresh copy's window (whose X id may be the same) lacks it.
  await run('xprop', ['-id', before.id, '-f', '_VELMORA_TEST_MARK', '8s', '-set', '_VELMORA_TEST_MARK', 'old'], {
    env: desktop.env,
  });
  const marked = async (id) =>
    (await run('xprop', ['-id', id, '_VELMORA_TEST_MARK'], { env: desktop.env })).stdout.includes('"old"');
  assert.ok(await marked(before.id));
  // Asked without waiting for the answer: the program is replaced right after it replies.
  await session.execute("setTimeout(() => window.__velmora.invoke('plugin:process|restart', {}), 200); return true");
  const after = await waitFor(
    async () => {
      const w = await findWindow(desktop);
      try {
        return w?.viewable && !(await marked(w.id)) && w;
      } catch {
        return false; // the window went away while we looked
      }
    },
    { what: "the restarted program's window", timeoutMs: 30000 },
  );
  assert.equal(await windowPid(after.id), pid, 'the same process, replaced by a fresh copy');
  const cmdline = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean);
  assert.deepEqual(cmdline.slice(1), ['--automation']);

  // The driver lost the program with the restart: a new session drives a new program to exit.
  process.kill(pid, 'SIGTERM');
  await session.close();
  session = await driver.newSession(programPath, ['--automation']);
  await waitFor(() => session.execute('return !!window.__velmora'), { what: 'the page' });
  const running = await waitFor(() => findWindow(desktop).then((w) => w?.viewable && w), { what: 'the window' });
  const second = await windowPid(running.id);
  await session.execute(
    "setTimeout(() => window.__velmora.invoke('plugin:process|exit', { code: 0 }), 200); return true",
  );
  await waitFor(() => findWindow(desktop).then((w) => w === null), { what: 'the program to end' });
  await waitFor(() => !existsSync(`/proc/${second}/cmdline`) || readFileSync(`/proc/${second}/cmdline`).length === 0, {
    what: 'the process to end',
  });
});
