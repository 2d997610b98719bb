// The program updates itself through the page's bridge: a loopback update server on the local
// deployment's update endpoint offers the next version (velmora-dedi-next, the same program built
// at the next patch version, beside the program under test), signed with the local development
// key, its signature stating version and target. The page checks, downloads and installs with a
// progress channel, then restarts, and the program comes back as the new version. The program
// runs from a scratch copy, so the build is never replaced. First, what a hostile server could
// offer is refused and changes nothing: a tampered archive, the program's own bytes signed as an
// older version and offered as new, a release signed for another system.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { copyFileSync, chmodSync, existsSync, mkdtempSync, readFileSync, readlinkSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { promisify } from 'node:util';
import { findWindow, programPath, startDesktop, waitFor } from './support/desktop.mjs';
import { startDriver } from './support/webdriver.mjs';
import { portIsFree } from './support/services.mjs';
import { localTarget, localUpdateSettings, signRelease, startUpdateServer } from './support/updates.mjs';

const run = promisify(execFile);
const nextProgramPath = process.env.VELMORA_NEXT_PROGRAM ?? join(dirname(programPath), 'velmora-dedi-next');

let desktop;
let driver;
let session;
let updates;
let scratch;
let installed; // the scratch copy the program runs from
let release = null;
let oldBytes;
let nextBytes;
let nextVersion;
let currentVersion;

async function versionOf(file) {
  const { stdout } = await run(file, ['--version'], { timeout: 10000 });
  return stdout.trim();
}

async function windowPid(id) {
  const { stdout } = await run('xprop', ['-id', id, '_NET_WM_PID'], { env: desktop.env });
  return Number(stdout.split('=')[1]);
}

// Calls through the page's bridge: { value } or { error }, with the channel's messages.
async function invokeWithChannel(name, args, channel) {
  return session.executeAsync(
    `
    const [name, args, channel, done] = arguments;
    const messages = [];
    const stop = channel === null ? () => {} :
      window.__velmora.listen("velmora://channel/" + channel, (e) => messages.push(e.payload));
    window.__velmora.invoke(name, args).then(
      (value) => ({ value }), (error) => ({ error: String(error) })).then((outcome) => {
        stop();
        done({ ...outcome, messages });
      });
  `,
    [name, args, channel],
  );
}

before(async () => {
  assert.ok(
    existsSync(nextProgramPath),
    `the next version's build is missing: ${nextProgramPath} (cmake --build <dir> --target velmora-dedi-next)`,
  );
  const settings = localUpdateSettings();
  assert.ok(await portIsFree(Number(settings.endpoint.port)), `the update port ${settings.endpoint.port} is taken`);
  scratch = mkdtempSync(join(tmpdir(), 'velmora-update-'));
  installed = join(scratch, 'velmora-dedi');
  copyFileSync(programPath, installed);
  chmodSync(installed, 0o755);
  oldBytes = readFileSync(installed);
  nextBytes = readFileSync(nextProgramPath);
  currentVersion = (await versionOf(programPath)).split(' ').pop();
  nextVersion = (await versionOf(nextProgramPath)).split(' ').pop();
  assert.notEqual(nextVersion, currentVersion);
  updates = await startUpdateServer(settings, () => release);
  release = {
    version: nextVersion,
    notes: 'Faster sync',
    archive: nextBytes,
    signature: signRelease(nextBytes, settings, { version: nextVersion }),
  };

  desktop = await startDesktop();
  // The development key and the plain-HTTP endpoint are trusted only when a test asks for it.
  desktop.env.VELMORA_DEV_UPDATES = '1';
  driver = await startDriver(desktop);
  session = await driver.newSession(installed, ['--automation']);
  await waitFor(() => session.execute("return document.readyState === 'complete' && !!window.__velmora"), {
    what: 'the page',
  });
});

after(async () => {
  await session?.close();
  await updates?.close();
  await desktop?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

test('a tampered archive is refused and the program stays as it was', { timeout: 90000 }, async () => {
  const good = release;
  const tampered = Buffer.from(nextBytes);
  tampered[tampered.length >> 1] ^= 0x01;
  release = { ...good, archive: tampered };
  try {
    const check = await invokeWithChannel('plugin:updater|check', {}, null);
    assert.equal(check.value?.version, nextVersion, JSON.stringify(check));
    const outcome = await invokeWithChannel(
      'plugin:updater|download_and_install',
      { rid: check.value.rid, onEvent: 3 },
      3,
    );
    assert.equal(
      outcome.error,
      'The update was not installed: its signature is not valid (the signature does not match the file)',
    );
    assert.deepEqual(outcome.messages.at(-1), { event: 'Finished' });
  } finally {
    release = good;
  }
  assert.ok(readFileSync(installed).equals(oldBytes), 'the installed program is untouched');
  assert.ok((await findWindow(desktop))?.viewable, 'and still running');
});

test(
  'what the signature states decides: relabelled and foreign releases are refused at the check',
  { timeout: 60000 },
  async () => {
    const good = release;
    const settings = localUpdateSettings();
    /** @type {Array<[string, object, string]>} */
    const cases = [
      [
        'its own bytes signed as an older version, offered as new',
        { version: '99.0.0', archive: oldBytes, signature: signRelease(oldBytes, settings, { version: '1.0.0' }) },
        'The update server offers version 99.0.0, but its signature is for version 1.0.0; it is not installed',
      ],
      [
        'the next version signed for another system',
        {
          version: nextVersion,
          archive: nextBytes,
          signature: signRelease(nextBytes, settings, { version: nextVersion, target: 'linux-ppc64' }),
        },
        'The update server offers a release for another system (linux-ppc64); it is not installed',
      ],
    ];
    try {
      for (const [name, offered, refusal] of cases) {
        release = { ...good, ...offered };
        const downloads = updates.requests.filter((r) => r.endsWith('/velmora-dedi')).length;
        const check = await invokeWithChannel('plugin:updater|check', {}, null);
        assert.equal(check.error, refusal, name);
        assert.equal(
          updates.requests.filter((r) => r.endsWith('/velmora-dedi')).length,
          downloads,
          `${name}: nothing downloaded`,
        );
      }
    } finally {
      release = good;
    }
    assert.ok(readFileSync(installed).equals(oldBytes), 'the installed program is untouched');
  },
);

test(
  'check, download and install, restart: the program comes back as the new version',
  { timeout: 180000 },
  async () => {
    assert.equal(await versionOf(installed), `Corvane ${currentVersion}`);
    const check = await invokeWithChannel('plugin:updater|check', {}, null);
    assert.ok(check.value, JSON.stringify(check));
    const offer = check.value;
    assert.equal(offer.available, true);
    assert.equal(offer.currentVersion, currentVersion);
    assert.equal(offer.version, nextVersion);
    assert.equal(offer.body, 'Faster sync');
    assert.equal(offer.canInstall, true);
    assert.equal(
      offer.rawJson.platforms[localTarget].url,
      `${localUpdateSettings().endpoint.origin}/corvane/velmora-dedi`,
    );

    const before = await waitFor(() => findWindow(desktop).then((w) => w?.viewable && w), { what: 'the window' });
    const pid = await windowPid(before.id);
    const outcome = await invokeWithChannel('plugin:updater|download_and_install', { rid: offer.rid, onEvent: 41 }, 41);
    assert.equal(outcome.error, undefined);
    assert.equal(outcome.value, null);
    const [started, ...rest] = outcome.messages;
    assert.deepEqual(started, { event: 'Started', data: { contentLength: nextBytes.length } });
    assert.deepEqual(rest.pop(), { event: 'Finished' });
    assert.ok(rest.length > 0 && rest.every((m) => m.event === 'Progress'));
    assert.equal(
      rest.reduce((sum, m) => sum + m.data.chunkLength, 0),
      nextBytes.length,
    );

    // Installed: the file is the new program; the running process is still the old one.
    assert.ok(readFileSync(installed).equals(nextBytes));
    assert.equal(readlinkSync(`/proc/${pid}/exe`), `${installed} (deleted)`);
    assert.equal(await versionOf(installed), `Corvane ${nextVersion}`);

    // A mark on the old window: the restarted program's window (whose X id may be the same) lacks it.
    await run('xprop', ['-id', before.id, '-f', '_VELMORA_TEST_MARK', '8s', '-set', '_VELMORA_TEST_MARK', 'old'], {
      env: desktop.env,
    });
    const marked = async (id) =>
      (await run('xprop', ['-id', id, '_VELMORA_TEST_MARK'], { env: desktop.env })).stdout.includes('"old"');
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
      { what: "the restarted program's window", timeoutMs: 60000 },
    );
    assert.equal(await windowPid(after.id), pid, 'the same process, now running the new file');
    assert.equal(readlinkSync(`/proc/${pid}/exe`), installed);

    // The driver lost the program with the restart: a new session asks the new program itself.
    process.kill(pid, 'SIGTERM');
    await session.close();
    session = await driver.newSession(installed, ['--automation']);
    await waitFor(() => session.execute("return document.readyState === 'complete' && !!window.__velmora"), {
      what: 'the page of the new version',
    });
    const version = await invokeWithChannel('plugin:app|version', {}, null);
    assert.equal(version.value, nextVersion);
    const again = await invokeWithChannel('plugin:updater|check', {}, null);
    assert.deepEqual(again, { value: null, messages: [] }, 'nothing newer to offer');
  },
);
