// Downloads in the real web view (the fixture program under Xvfb): a link of the page to a file
// on the mail service's origin (a loopback server of the test's on a tenant port) is saved into
// the download folder that the desktop's user-dirs.dirs names, under a name of its own each time,
// and the page stays where it is.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fixtureProgramPath, startDesktop, waitFor } from './support/desktop.mjs';
import { startDriver } from './support/webdriver.mjs';

// The local deployment's tenant origins (config/local.cmake).
const tenantPorts = [8787, 8788, 8789, 8790, 8791, 8792];

let desktop;
let session;
let server;
let origin;
let downloads;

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

function serve(req, res) {
  if (req.url === '/files/name.txt') {
    res.writeHead(200, { 'content-type': 'text/plain' });
    return res.end('attachment body\n');
  }
  if (req.url === '/files/from-frame.txt') {
    res.writeHead(200, { 'content-type': 'application/octet-stream' });
    return res.end("mail's own file\n");
  }
  if (req.url === '/files/disguised') {
    // Shown as "invoicehs.pdf" by the right-to-left override, it is a shell script.
    res.writeHead(200, {
      'content-type': 'application/octet-stream',
      'content-disposition': "attachment; filename*=UTF-8''invoice%E2%80%AEfdp%E2%80%8B.sh",
    });
    return res.end('#!/bin/sh\n');
  }
  if (req.url === '/files/hidden') {
    res.writeHead(200, {
      'content-type': 'application/octet-stream',
      'content-disposition': 'attachment; filename="../../.profile"',
    });
    return res.end('not a profile\n');
  }
  res.writeHead(404);
  res.end();
}

before(async () => {
  desktop = await startDesktop();
  ({ server, origin } = await listenOnFreeTenantPort(serve));
  downloads = join(desktop.home, 'downloads');
  const config = join(desktop.home, 'config');
  mkdirSync(config, { recursive: true });
  // GLib reads the user's folders from here; the folder itself is made when first needed.
  writeFileSync(join(config, 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
  const driver = await startDriver(desktop);
  session = await driver.newSession(fixtureProgramPath, ['--automation']);
  await waitFor(() => session.execute("return document.readyState === 'complete' && !!window.__velmora"), {
    what: 'the fixture page',
  });
});
after(async () => {
  await session?.close();
  server?.close();
  await desktop?.stop();
});

async function clickLink(href, download) {
  await session.execute(
    `
    const [href, download] = arguments;
    const a = document.createElement("a");
    a.href = href;
    a.setAttribute("download", download);
    a.textContent = "attachment";
    document.body.appendChild(a);
    a.click();
    a.remove();
  `,
    [href, download],
  );
}

const files = () => (existsSync(downloads) ? readdirSync(downloads).sort() : []);

test(
  "an attachment's link saves the file in the download folder, a second time beside the first",
  { timeout: 60000 },
  async () => {
    const before = await session.execute('return location.href');
    await clickLink(origin + '/files/name.txt', 'name.txt');
    await waitFor(() => files().includes('name.txt') && readFileSync(join(downloads, 'name.txt'), 'utf8').length > 0, {
      what: 'the first download',
    });
    await clickLink(origin + '/files/name.txt', 'name.txt');
    await waitFor(
      () => files().includes('name (1).txt') && readFileSync(join(downloads, 'name (1).txt'), 'utf8').length > 0,
      {
        what: 'the second download',
      },
    );
    assert.equal(readFileSync(join(downloads, 'name.txt'), 'utf8'), 'attachment body\n');
    assert.equal(readFileSync(join(downloads, 'name (1).txt'), 'utf8'), 'attachment body\n');
    assert.equal(await session.execute('return location.href'), before, 'the page stayed');
  },
);

test('a name the server suggests cannot leave the folder or hide the file', { timeout: 60000 }, async () => {
  await clickLink(origin + '/files/hidden', '');
  // The name is taken at once, empty; the content comes when the download ends.
  await waitFor(() => files().includes('profile') && readFileSync(join(downloads, 'profile'), 'utf8').length > 0, {
    what: 'the download',
  });
  const saved = files().filter((f) => f.includes('profile'));
  assert.deepEqual(saved, ['profile']);
  assert.equal(readFileSync(join(downloads, 'profile'), 'utf8'), 'not a profile\n');
  assert.equal(existsSync(join(desktop.home, '.profile')), false);
});

// Bidi controls, zero-width and other invisible characters would let a name read as something it
// is not. Whoever names the file, the server or the page, the saved name has none of them and its
// real extension stays at the end.
test(
  'a name with bidi controls and invisible characters is saved as it reads, its real extension in sight',
  { timeout: 60000 },
  async () => {
    const invisible = /[\u0000-\u001f\u007f-\u009f\u00ad\u061c\u200b-\u200f\u2028-\u202e\u2060-\u206f\ufeff]/u;
    const saved = () =>
      files().filter((f) => f.startsWith('invoice') && readFileSync(join(downloads, f), 'utf8').length > 0);
    await clickLink(origin + '/files/disguised', '');
    await waitFor(() => saved().length === 1, { what: "the server's file" });
    const href = await session.execute(
      "return URL.createObjectURL(new Blob(['#!/bin/sh\\n'], { type: 'application/octet-stream' }))",
    );
    await clickLink(href, 'invoice\u202Efdp\u200B\u2066.sh');
    await waitFor(() => saved().length === 2, { what: `the page's file (saved: ${JSON.stringify(files())})` });
    for (const name of saved()) {
      assert.doesNotMatch(name, invisible, JSON.stringify(name));
      assert.ok(name.endsWith('.sh'), name);
    }
  },
);

test(
  'a file the page makes itself (a blob with a download name) is saved under that name',
  { timeout: 60000 },
  async () => {
    const href = await session.execute(
      "return URL.createObjectURL(new Blob(['made by the page\\n'], { type: 'application/octet-stream' }))",
    );
    await clickLink(href, '../notes/.message.eml');
    await waitFor(
      () => files().includes('message.eml') && readFileSync(join(downloads, 'message.eml'), 'utf8').length > 0,
      {
        what: 'the download',
      },
    );
    assert.equal(readFileSync(join(downloads, 'message.eml'), 'utf8'), 'made by the page\n');
  },
);

// Mail's frame is sandboxed without allow-downloads: its own link to the same origin saves nothing.
test('a link clicked inside a sandboxed mail frame downloads nothing', { timeout: 60000 }, async () => {
  const ready = await session.executeAsync(
    `
    const [href, done] = arguments;
    const frame = document.createElement("iframe");
    window.addEventListener("message", (e) => {
      if (e.source === frame.contentWindow && e.data && e.data.popupProbeReady) done(true);
    });
    frame.setAttribute("sandbox", "allow-scripts allow-popups allow-popups-to-escape-sandbox");
    frame.srcdoc = '<a data-auto href="' + href + '">x</a><script src="/popup-probe.js"><\\/script>';
    document.body.appendChild(frame);
  `,
    [origin + '/files/from-frame.txt'],
  );
  assert.equal(ready, true);
  // A download of the page's own after it: once that one is saved, the frame's had its time.
  await clickLink(origin + '/files/name.txt', 'name.txt');
  await waitFor(() => files().includes('name (2).txt'), { what: "the page's download" });
  await waitFor(() => readFileSync(join(downloads, 'name (2).txt'), 'utf8').length > 0, { what: 'its content' });
  assert.deepEqual(
    files().filter((f) => f.includes('frame')),
    [],
  );
});
