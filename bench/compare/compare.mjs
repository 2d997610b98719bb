// The program beside the same built page in Chromium's app window, both under the same Xvfb
// screen, against the same reference service: cold start to the cached inbox, memory of the whole
// process tree, executable and page sizes. Prints; asserts nothing.
//
//   node bench/compare/compare.mjs PROGRAM [RESULTS-LINES-FILE]
//   (VELMORA_BENCH_RUNS: how many runs, 5; VELMORA_COMPARE_PAGE: the page build to serve Chromium)
//
// Each side first signs a mailbox in once and lets the page cache its inbox (a seeding start), and
// its profile is kept. A run then starts each side cold (a fresh process on a fresh copy of that
// profile), program and Chromium in turn, and times spawn to the page's mark
// "velmora:inbox-painted" (the same code path in both: the page marks its first paint of the
// cached inbox). The mark's time is the page's own clock, performance.timeOrigin + the mark's
// startTime, in milliseconds since the epoch; the spawn's is Date.now() here. Both read the
// system's wall clock, so their difference is the start's length. The program writes the mark to
// its output (VELMORA_BENCH_MARKS=1); from Chromium it is read over DevTools once the page has
// settled (nothing attaches to the page before, so reading it costs the start nothing).
// Memory: the PSS of the spawned process and every descendant, 5 s after the mark, and again after
// opening 20 messages one after another (each awaited until its reading pane has loaded) and 5 s
// more. The program is driven through WebKitWebDriver, which starts it itself in automation mode;
// so its opening figures come from a second cold start of that run, on a fresh copy again.
import { execFile, spawn } from 'node:child_process';
import {
  cpSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  realpathSync,
  rmSync,
  statSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, relative, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { brotliCompressSync, constants as zlib } from 'node:zlib';
import { repoRoot, screenshot, sleep, startDesktop, waitFor } from '../../tests/e2e/support/desktop.mjs';
/** @typedef {import("../../tests/e2e/support/desktop.mjs").Program} Program */
import {
  defaultServicePort,
  nameOwned,
  portIsFree,
  startKeyring,
  startService,
} from '../../tests/e2e/support/services.mjs';
import { APP_ID, quitProgram } from '../app/program.mjs';
import { startDriver } from '../../tests/e2e/support/webdriver.mjs';
import { attachPage, CHROMIUM, chromiumFlags, launchChromium, quitChromium } from './chromium.mjs';
import { idleWatch } from './idle.mjs';
import { chromiumKind, programKind, treePss } from './memory.mjs';
import { inboxShown, MARK, median, openMessages, pageReady, rowsToOpen, signInStored, viewport } from './steps.mjs';

const run = promisify(execFile);
const here = dirname(fileURLToPath(import.meta.url));
const program = resolve(process.argv[2] ?? join(repoRoot, 'build', 'velmora-dedi'));
const linesFile = process.argv[3];

const RUNS = Math.max(1, Number(process.env.VELMORA_BENCH_RUNS) || 5);
const OPENS = 20;
const SETTLE_MS = 5000;
const HIDDEN_WAIT_MS = 20_000;
// The program's window (src/platform/gtk/main_window.cpp); Chromium's is given the same size.
const WINDOW = { width: 1280, height: 860 };
// Both write the page's storage to disk a moment after the page does.
const PERSIST_WAIT_MS = 3000;
// The whole comparison gives up after this; every wait inside has its own, shorter bound.
const DEADLINE_MS = 14 * 60_000;
// Another build of the page to serve Chromium instead of page/dist, when set: the build the
// program under test packs, when page/dist has been rebuilt since.
const PAGE_OVERRIDE = process.env.VELMORA_COMPARE_PAGE;
// Screenshots of each window's first timed start go here when set (to look at them once).
const SHOTS = process.env.VELMORA_COMPARE_SHOTS;

const MB = (kb) => kb / 1024;
const fmtMb = (kb) => `${MB(kb).toFixed(0)} MB`;
const fmtMs = (ms) => `${Math.round(ms)} ms`;
const ratio = (a, b) => (Number.isFinite(a) && Number.isFinite(b) && b > 0 ? `${(a / b).toFixed(2)}×` : '-');

// ---- the program -------------------------------------------------------------------------------

// The program's profile: its folders under the desktop's data, config and cache homes (the keyring's
// own files stay where its daemon keeps them).
function profileParts(desktop) {
  const { XDG_DATA_HOME: data, XDG_CONFIG_HOME: config, XDG_CACHE_HOME: cache } = desktop.env;
  const parts = [config, cache];
  if (existsSync(data)) for (const name of readdirSync(data)) if (name !== 'keyrings') parts.push(join(data, name));
  return parts.filter((p) => existsSync(p));
}

function keepProgramProfile(desktop, into) {
  for (const part of profileParts(desktop)) cpSync(part, join(into, relative(desktop.home, part)), { recursive: true });
}

function restoreProgramProfile(desktop, from) {
  for (const part of profileParts(desktop)) rmSync(part, { recursive: true, force: true });
  cpSync(from, desktop.home, { recursive: true });
}

function programPid() {
  const wanted = realpathSync(program);
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (realpathSync(`/proc/${name}/exe`) === wanted) return Number(name);
    } catch {
      // not ours to read, or gone
    }
  }
  return null;
}

async function seedProgram(desktop, driver, signedIn) {
  const session = await driver.newSession(program, ['--automation']);
  try {
    await pageReady(session);
    await signInStored(session, signedIn);
    await sleep(PERSIST_WAIT_MS);
    await quitProgram(program, desktop);
  } finally {
    await session.close();
  }
}

// A cold start timed to the mark (WebKit writes console messages, "... CONSOLE LOG <text>", to
// standard error; both streams are read), and the memory once the inbox has settled.
async function programStart(desktop, env, shot) {
  if (await nameOwned(desktop, APP_ID)) throw new Error('an instance of the program is still running');
  const started = Date.now();
  const child = /** @type {Program} */ (
    spawn(program, [], { env: { ...env, VELMORA_BENCH_MARKS: '1' }, stdio: ['ignore', 'pipe', 'pipe'] })
  );
  desktop.children.push(child);
  child.exited = new Promise((r) => child.once('exit', (code, signal) => r({ code, signal })));
  try {
    const other = [];
    // The last document's start before the mark: a load replaced before its first paint does not count.
    let origin = NaN;
    let marks = {};
    const markedAt = await new Promise((done, fail) => {
      const timer = setTimeout(() => fail(new Error(`no ${MARK} within 30 s; output: ${other.join(' | ')}`)), 30_000);
      const read = (line) => {
        const match = /(?:CONSOLE LOG |^)velmora-mark (\S+) (\d+(?:\.\d+)?)\s*$/.exec(line);
        if (match && match[1] === 'time-origin') {
          origin = Number(match[2]);
          marks = {};
        } else if (match && !(match[1] in marks)) marks[match[1]] = Number(match[2]) - origin;
        if (match && match[1] === MARK) {
          clearTimeout(timer);
          done(Number(match[2]));
        } else if (!match && other.length < 20) other.push(line);
      };
      createInterface({ input: child.stdout }).on('line', read);
      createInterface({ input: child.stderr }).on('line', read);
      void child.exited.then(({ code, signal }) =>
        fail(new Error(`the program ended (${code ?? signal}) before ${MARK}`)),
      );
    });
    await sleep(Math.max(0, markedAt + SETTLE_MS - Date.now()));
    const memory = treePss(child.pid, programKind);
    if (shot) await screenshot(desktop, shot);
    return { ms: markedAt - started, shell: origin - started, page: pageSteps(marks), memory };
  } finally {
    await quitProgram(program, desktop, child);
  }
}

// A start through WebKitWebDriver: the memory with the inbox shown, then after opening messages.
async function programOpens(desktop, driver) {
  const session = await driver.newSession(program, ['--automation']);
  try {
    await pageReady(session);
    await inboxShown(session);
    const pid = programPid();
    if (!pid) throw new Error("the program's process was not found");
    await sleep(SETTLE_MS);
    const before = treePss(pid, programKind);
    const opened = await openMessages(session, rowsToOpen(OPENS));
    await sleep(SETTLE_MS);
    const after = treePss(pid, programKind);
    // The same messages again: their bodies are in the page's cache now.
    const reopened = await openMessages(session, rowsToOpen(OPENS));
    const size = await viewport(session);
    // Closing the window only hides it; what the program gives back while hidden (after
    // HIDDEN_WAIT_MS: the shell releases 15 s after the window goes).
    await session.execute(`document.querySelector('.desktop-chrome__btn--close').click(); return true;`);
    await sleep(HIDDEN_WAIT_MS);
    const hidden = treePss(pid, programKind);
    await quitProgram(program, desktop);
    return { before, after, hidden, opened, reopened, size };
  } finally {
    await session.close();
  }
}

// ---- Chromium ----------------------------------------------------------------------------------

async function seedChromium(env, profile, url, signedIn) {
  const child = launchChromium(env, profile, url, WINDOW);
  try {
    const session = await attachPage(child, new URL(url).origin);
    await pageReady(session);
    await signInStored(session, signedIn);
    await sleep(PERSIST_WAIT_MS);
  } catch (error) {
    throw new Error(`${error.message}; Chromium's output: ${child.output.join(' | ').slice(0, 2000)}`);
  } finally {
    await quitChromium(child);
  }
}

// A cold start on a fresh copy of the seeded profile: timed to the mark, its memory once settled,
// then the same messages opened as in the program, and its memory again.
async function chromiumRun(desktop, env, seeded, url, shot) {
  const profile = mkdtempSync(join(desktop.home, 'chromium-run-'));
  cpSync(seeded, profile, { recursive: true });
  const child = launchChromium(env, profile, url, WINDOW);
  desktop.children.push(child);
  try {
    // Nothing attaches to the page until it has had its time to start and settle.
    await sleep(SETTLE_MS);
    const session = await attachPage(child, new URL(url).origin);
    const [origin, sinceOrigin, marks] = await waitFor(
      async () =>
        session
          .execute(
            `const at = (name) => performance.getEntriesByName(name)[0]?.startTime ?? null;
             const m = at(arguments[0]);
             return m === null ? null : [performance.timeOrigin, m, Object.fromEntries(arguments[1].map((n) => [n, at(n)]))];`,
            [MARK, PAGE_STEPS.map(([name]) => name)],
          )
          .catch(() => null),
      { what: `${MARK} in Chromium`, timeoutMs: 30_000 },
    );
    const markedAt = origin + sinceOrigin;
    await sleep(Math.max(0, markedAt + SETTLE_MS - Date.now()));
    const before = treePss(child.pid, chromiumKind);
    if (shot) await screenshot(desktop, shot);
    const clock = await clockCheck(session);
    const opened = await openMessages(session, rowsToOpen(OPENS));
    await sleep(SETTLE_MS);
    const after = treePss(child.pid, chromiumKind);
    const reopened = await openMessages(session, rowsToOpen(OPENS));
    const size = await viewport(session);
    return {
      ms: markedAt - child.started,
      shell: origin - child.started,
      page: pageSteps({ ...marks, [MARK]: sinceOrigin }),
      before,
      after,
      opened,
      reopened,
      size,
      clock,
    };
  } catch (error) {
    throw new Error(`${error.message}; Chromium's output: ${child.output.join(' | ').slice(0, 2000)}`);
  } finally {
    await quitChromium(child);
    rmSync(profile, { recursive: true, force: true });
  }
}

// The page's own marks of a start, in ms from the document's start (main.tsx, DediController.tsx).
const PAGE_STEPS = [
  ['velmora:boot-ready', 'page booted'],
  ['velmora:mail-committed', 'mail view committed'],
  [MARK, 'cached inbox painted'],
];

function pageSteps(marks) {
  return Object.fromEntries(PAGE_STEPS.map(([name]) => [name, typeof marks[name] === 'number' ? marks[name] : NaN]));
}

function pageTimeline(list) {
  return PAGE_STEPS.map(([name, what]) => {
    const times = list.map((r) => r.page[name]).filter(Number.isFinite);
    return `${what} ${times.length ? fmtMs(median(times)) : '-'}`;
  }).join(' → ');
}

// How far the page's clock (timeOrigin + now) lies outside the wall-clock interval of the call
// that read it, in ms: 0 when the two clocks agree.
async function clockCheck(session) {
  const before = Date.now();
  const page = await session.execute('return performance.timeOrigin + performance.now();');
  const after = Date.now();
  return page < before ? page - before : page > after ? page - after : 0;
}

// ---- sizes -------------------------------------------------------------------------------------

async function strippedSize(file) {
  const out = join(mkdtempSync(join(tmpdir(), 'velmora-strip-')), 'stripped');
  try {
    await run('strip', ['-o', out, file]);
    return statSync(out).size;
  } finally {
    rmSync(dirname(out), { recursive: true, force: true });
  }
}

function filesUnder(dir) {
  const out = [];
  for (const entry of readdirSync(dir, { withFileTypes: true, recursive: true })) {
    if (entry.isFile()) out.push(join(entry.parentPath ?? entry.path, entry.name));
  }
  return out;
}

function pageSizes(dir) {
  let raw = 0;
  let brotli = 0;
  const files = filesUnder(dir);
  for (const file of files) {
    const bytes = readFileSync(file);
    raw += bytes.length;
    brotli += brotliCompressSync(bytes, {
      params: { [zlib.BROTLI_PARAM_QUALITY]: zlib.BROTLI_MAX_QUALITY, [zlib.BROTLI_PARAM_SIZE_HINT]: bytes.length },
    }).length;
  }
  return { raw, brotli, files: files.length };
}

// What a start loads before its first paint: the document's module script and the modules it
// preloads (the rest comes when first used), and its style sheets; brotli as for the packed page.
function bootPath(dir) {
  const html = readFileSync(join(dir, 'index.html'), 'utf8');
  const refs = (re) => [...html.matchAll(re)].map((m) => m[1]).filter((ref) => ref.startsWith('/'));
  const size = (refList) =>
    refList.reduce((sum, ref) => {
      const bytes = readFileSync(join(dir, ref));
      return (
        sum + brotliCompressSync(bytes, { params: { [zlib.BROTLI_PARAM_QUALITY]: zlib.BROTLI_MAX_QUALITY } }).length
      );
    }, 0);
  const scripts = [
    ...refs(/<script[^>]*type="module"[^>]*src="([^"]+)"/g),
    ...refs(/<link[^>]*rel="modulepreload"[^>]*href="([^"]+)"/g),
  ];
  const styles = refs(/<link[^>]*rel="stylesheet"[^>]*href="([^"]+)"/g);
  return { scripts: scripts.length, script: size(scripts), style: size(styles) };
}

// Whether the program packs this build of the page: its bundle's hashed names are in the executable.
function samePage(dir) {
  const executable = readFileSync(program);
  const names = readdirSync(join(dir, 'assets'));
  return names.length > 0 && names.every((n) => executable.includes(Buffer.from(`/assets/${n}`)));
}

async function webkitLibraries() {
  let total = 0;
  for (const lib of ['libwebkit2gtk-4.1.so.0', 'libjavascriptcoregtk-4.1.so.0']) {
    try {
      const { stdout } = await run('sh', ['-c', `ldconfig -p | grep -m1 '${lib} ' | sed 's/.*=> //'`]);
      if (stdout.trim()) total += statSync(realpathSync(stdout.trim())).size;
    } catch {
      // not listed
    }
  }
  return total;
}

// ---- the comparison ----------------------------------------------------------------------------

function startPageShell(dir) {
  const child = spawn(process.execPath, ['--import', 'tsx', join(here, 'page-shell.ts'), dir], {
    cwd: join(repoRoot, 'page'),
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  const errors = [];
  child.stderr.on('data', (d) => errors.length < 20 && errors.push(String(d).trim()));
  const url = new Promise((done, fail) => {
    const timer = setTimeout(
      () => fail(new Error(`the page's stand-in shell did not start: ${errors.join(' | ')}`)),
      30_000,
    );
    createInterface({ input: child.stdout }).on('line', (line) => {
      const match = /^velmora-page-shell ready on (\S+)/.exec(line);
      if (match) {
        clearTimeout(timer);
        done(match[1]);
      }
    });
    child.once('exit', (code) => fail(new Error(`the page's stand-in shell ended (${code}): ${errors.join(' | ')}`)));
  });
  return { child, url };
}

// Opening a message marks it read; each run puts back what the seed had unread, so every run
// opens the same messages in the same state.
async function unreadUids(service, token) {
  const { status, json } = await service.call(
    'GET',
    '/api/dedi/messages?folder=INBOX&filter=unread&limit=200',
    undefined,
    token,
  );
  if (status !== 200) throw new Error(`listing the unread messages failed with ${status}`);
  return json.messages.map((m) => m.uid);
}

async function markUnread(service, token, uids) {
  if (uids.length === 0) return;
  const { status } = await service.call('POST', '/api/dedi/action/read', { folder: 'INBOX', uids, read: false }, token);
  if (status !== 200) throw new Error(`marking messages unread again failed with ${status}`);
}

function kinds(list, field, part = 'byKind') {
  const names = [...new Set(list.flatMap((r) => Object.keys(r[field][part])))];
  return names
    .map((name) => [name, median(list.map((r) => r[field][part][name] ?? 0))])
    .sort((a, b) => b[1] - a[1])
    .map(([name, kb]) => `${name} ${fmtMb(kb)}`)
    .join(', ');
}

async function main() {
  for (const tool of ['Xvfb', 'WebKitWebDriver', 'gnome-keyring-daemon', 'dbus-daemon', 'strip']) {
    try {
      await run('sh', ['-c', `command -v ${tool}`]);
    } catch {
      console.log(`comparison skipped: ${tool} is not installed`);
      return null;
    }
  }
  if (!existsSync(CHROMIUM)) {
    console.log(`comparison skipped: no Chromium at ${CHROMIUM} (scripts/setup installs it)`);
    return null;
  }
  if (!existsSync(program)) {
    console.log(`comparison skipped: no program at ${program} (build it first)`);
    return null;
  }
  const pageDist = PAGE_OVERRIDE ? resolve(PAGE_OVERRIDE) : join(repoRoot, 'page', 'dist');
  if (!existsSync(join(pageDist, 'index.html'))) {
    console.log(`comparison skipped: no built page in ${pageDist} (npm --prefix page run build)`);
    return null;
  }
  const port = defaultServicePort();
  if (!(await portIsFree(port))) {
    console.log(`comparison skipped: port ${port} is in use, and the program signs in at http://127.0.0.1:${port}`);
    return null;
  }
  const watch = idleWatch('comparison with Chromium');
  if (!watch.start()) return null;

  const desktop = await startDesktop();
  let shell = null;
  const stop = async () => {
    if (shell && shell.exitCode === null) shell.kill('SIGKILL');
    await desktop.stop();
  };
  const onSignal = () => void stop().finally(() => process.exit(130));
  process.once('SIGINT', onSignal);
  process.once('SIGTERM', onSignal);
  const deadline = setTimeout(() => {
    console.error(`comparison: gave up after ${DEADLINE_MS / 1000} s`);
    void stop().finally(() => process.exit(1));
  }, DEADLINE_MS);
  try {
    // Both sides run with the same home, inside the desktop's folder.
    const env = { ...desktop.env, HOME: join(desktop.home, 'home') };
    mkdirSync(env.HOME);
    // The page as built now; a build running meanwhile must not change it under the comparison.
    const pageCopy = join(desktop.home, 'page');
    if (PAGE_OVERRIDE) cpSync(pageDist, pageCopy, { recursive: true });
    else await run('flock', ['/tmp/velmora-dist.lock', 'cp', '-a', pageDist, pageCopy], { timeout: 120_000 });
    const same = samePage(pageCopy);

    const [service] = await Promise.all([
      startService(desktop, ['--port', String(port), '--seed', join(repoRoot, 'bench', 'app', 'mailboxes.json')]),
      startKeyring(desktop),
    ]);
    const started = startPageShell(pageCopy);
    shell = started.child;
    const url = await started.url;

    // One mailbox each, generated alike, so that neither side's reading changes the other's.
    const seed = JSON.parse(readFileSync(join(repoRoot, 'bench', 'app', 'mailboxes.json'), 'utf8')).mailboxes;
    const sides = [];
    for (const box of seed.slice(0, 2)) {
      const answer = await service.signIn(box.email, box.password);
      const signedIn = { token: answer.token, account: answer.account, baseUrl: `http://127.0.0.1:${port}` };
      sides.push({ signedIn, unread: await unreadUids(service, answer.token) });
    }
    const [mine, theirs] = sides;

    const driver = await startDriver(desktop);
    await seedProgram(desktop, driver, mine.signedIn);
    const programSeed = join(desktop.home, 'program-seed');
    keepProgramProfile(desktop, programSeed);
    const chromiumSeed = join(desktop.home, 'chromium-seed');
    await seedChromium(env, chromiumSeed, url, theirs.signedIn);
    console.log(`# both profiles seeded; ${RUNS} runs, program and Chromium in turn`);

    const programRuns = [];
    const chromiumRuns = [];
    for (let i = 0; i < RUNS; i++) {
      const shot = (name) => (SHOTS && i === 0 ? join(SHOTS, `${name}.png`) : null);
      watch.look();
      restoreProgramProfile(desktop, programSeed);
      const start = await programStart(desktop, env, shot('program-inbox'));
      watch.look();
      await markUnread(service, mine.signedIn.token, mine.unread);
      restoreProgramProfile(desktop, programSeed);
      const opens = await programOpens(desktop, driver);
      await markUnread(service, mine.signedIn.token, mine.unread);
      const p = {
        ms: start.ms,
        shell: start.shell,
        page: start.page,
        inbox: start.memory,
        automationInbox: opens.before,
        after: opens.after,
        hidden: opens.hidden,
        opened: opens.opened,
        reopened: opens.reopened,
        size: opens.size,
      };
      programRuns.push(p);

      watch.look();
      const c = await chromiumRun(desktop, env, chromiumSeed, url, shot('chromium-inbox'));
      watch.look();
      await markUnread(service, theirs.signedIn.token, theirs.unread);
      chromiumRuns.push({ ...c, inbox: c.before });

      const problems = [...p.opened.problems, ...p.reopened.problems, ...c.opened.problems, ...c.reopened.problems];
      console.log(
        `# run ${i + 1}: program ${fmtMs(p.ms)} (document start ${fmtMs(p.shell)}), ${fmtMb(p.inbox.total)} → ${fmtMb(p.after.total)} (${p.opened.times.length} opened); ` +
          `Chromium ${fmtMs(c.ms)} (document start ${fmtMs(c.shell)}), ${fmtMb(c.before.total)} → ${fmtMb(c.after.total)} (${c.opened.times.length} opened); ` +
          `Chromium's clock against ours ${c.clock.toFixed(1)} ms${problems.length ? `; ${problems.join('; ')}` : ''}`,
      );
    }

    const figures = (list, field) => median(list.map((r) => r[field].total));
    const privately = (list, field) => median(list.map((r) => r[field].uss));
    const startP = median(programRuns.map((r) => r.ms));
    const startC = median(chromiumRuns.map((r) => r.ms));
    // Where a start goes: spawn to the document's start (the executable, its processes and its
    // window up to the page's request), then the page's part to the mark.
    const split = (list) =>
      `spawn → document start ${fmtMs(median(list.map((r) => r.shell)))}, document start → mark ${fmtMs(median(list.map((r) => r.ms - r.shell)))}`;
    const inboxP = figures(programRuns, 'inbox');
    const inboxC = figures(chromiumRuns, 'inbox');
    const afterP = figures(programRuns, 'after');
    const afterC = figures(chromiumRuns, 'after');
    const autoP = figures(programRuns, 'automationInbox');
    const hiddenP = figures(programRuns, 'hidden');
    const ussInboxP = privately(programRuns, 'inbox');
    const ussInboxC = privately(chromiumRuns, 'inbox');
    const ussAfterP = privately(programRuns, 'after');
    const ussAfterC = privately(chromiumRuns, 'after');
    const ussHiddenP = privately(programRuns, 'hidden');
    const ussShownP = privately(programRuns, 'automationInbox');
    const openP = median(programRuns.flatMap((r) => r.opened.times));
    const openC = median(chromiumRuns.flatMap((r) => r.opened.times));
    const cachedP = median(programRuns.flatMap((r) => r.reopened.times));
    const cachedC = median(chromiumRuns.flatMap((r) => r.reopened.times));
    const exeP = await strippedSize(program);
    const chromiumExe = realpathSync('/usr/lib/chromium/chromium');
    const exeC = statSync(chromiumExe).size;
    const { stdout: kind } = await run('file', ['-b', chromiumExe]).catch(() => ({ stdout: '' }));
    const installedAs = /not stripped/.test(kind)
      ? 'not stripped'
      : /stripped/.test(kind)
        ? 'stripped by Debian'
        : 'unknown whether stripped';
    const webkit = await webkitLibraries();
    const page = pageSizes(pageCopy);
    const boot = bootPath(pageCopy);
    const { stdout: version } = await run(CHROMIUM, ['--version']).catch(() => ({
      stdout: 'Chromium (version unknown)',
    }));
    const flags = chromiumFlags('<fresh copy>', '<page>', WINDOW).filter(
      (f) => !f.startsWith('--user-data-dir') && !f.startsWith('--app'),
    );
    const each = (list, f) => list.map(f).join(', ');

    const lines = [
      `- Cold start to the cached inbox painted (spawn → \`${MARK}\`), median of ${RUNS}: program **${fmtMs(startP)}**, Chromium **${fmtMs(startC)}**; program/Chromium **${ratio(startP, startC)}** (program ${each(programRuns, (r) => fmtMs(r.ms))}; ${split(programRuns)}; Chromium ${each(chromiumRuns, (r) => fmtMs(r.ms))}; ${split(chromiumRuns)}).`,
      `- The page's part of a start (median from the document's start): program ${pageTimeline(programRuns)}; Chromium ${pageTimeline(chromiumRuns)}.`,
      `- Memory with the inbox shown (PSS of the whole process tree, ${SETTLE_MS / 1000} s after the mark): program **${fmtMb(inboxP)}** (${kinds(programRuns, 'inbox')}), Chromium **${fmtMb(inboxC)}** (${kinds(chromiumRuns, 'inbox')}); program/Chromium **${ratio(inboxP, inboxC)}**. Private memory (USS, the pages one process alone maps): program **${fmtMb(ussInboxP)}** (${kinds(programRuns, 'inbox', 'ussByKind')}), Chromium **${fmtMb(ussInboxC)}** (${kinds(chromiumRuns, 'inbox', 'ussByKind')}); program/Chromium **${ratio(ussInboxP, ussInboxC)}**.`,
      `- Memory after opening ${OPENS} messages one after another (each until its reading pane has loaded, then ${SETTLE_MS / 1000} s): program **${fmtMb(afterP)}** (${kinds(programRuns, 'after')}), Chromium **${fmtMb(afterC)}** (${kinds(chromiumRuns, 'after')}); program/Chromium **${ratio(afterP, afterC)}**; USS program **${fmtMb(ussAfterP)}**, Chromium **${fmtMb(ussAfterC)}**, **${ratio(ussAfterP, ussAfterC)}**. The program's start for this is driven by WebKitWebDriver (automation mode; ${fmtMb(autoP)} PSS, ${fmtMb(ussShownP)} USS with the inbox shown there).`,
      `- The program with its window closed (hidden), ${HIDDEN_WAIT_MS / 1000} s after, following those ${OPENS} messages: **${fmtMb(hiddenP)}** PSS (${kinds(programRuns, 'hidden')}), **${fmtMb(ussHiddenP)}** USS; shown, after the messages: ${fmtMb(afterP)} PSS, ${fmtMb(ussAfterP)} USS.`,
      `- Opening a message (click → its reading pane's frame loaded and painted; bodies from the service: every other row from the top, none of them fetched ahead), median of ${programRuns.flatMap((r) => r.opened.times).length} and ${chromiumRuns.flatMap((r) => r.opened.times).length}: program **${openP.toFixed(1)} ms**, Chromium **${openC.toFixed(1)} ms**; program/Chromium **${ratio(openP, openC)}** (aim ≤ 0.8×).`,
      `- Opening a message whose body is cached (the same rows again, right after; the page shows the cached body and asks the service as well), median of ${programRuns.flatMap((r) => r.reopened.times).length} and ${chromiumRuns.flatMap((r) => r.reopened.times).length}: program **${cachedP.toFixed(1)} ms**, Chromium **${cachedC.toFixed(1)} ms**; program/Chromium **${ratio(cachedP, cachedC)}** (aim ≤ 100 ms).`,
      `- Executable: program stripped **${(exeP / 2 ** 20).toFixed(1)} MiB** (page packed inside; it links the system's WebKitGTK, ${(webkit / 2 ** 20).toFixed(0)} MiB of libwebkit2gtk and libjavascriptcoregtk), Chromium **${(exeC / 2 ** 20).toFixed(1)} MiB** (/usr/lib/chromium/chromium as installed, ${installedAs}; its resource packs and libraries besides); program/Chromium **${ratio(exeP, exeC)}**.`,
      `- Packed page (${page.files} files of ${PAGE_OVERRIDE ? 'the page build given' : 'page/dist'}${same ? ', the build the program packs' : ' — NOTE: not the build packed in the program; the two sides ran different builds of the page'}): **${(page.raw / 1024).toFixed(0)} KiB** raw, **${(page.brotli / 1024).toFixed(0)} KiB** brotli (quality 11, each file). On a start's way to its first paint (the document's module script and what it preloads; the rest loads when first used): **${(boot.script / 1024).toFixed(1)} KiB** brotli of script in ${boot.scripts} file${boot.scripts === 1 ? '' : 's'} (aim ≤ 100 KiB), ${(boot.style / 1024).toFixed(1)} KiB of style.`,
      `- Setup: Xvfb 1600×1000×24, private session bus and keyring; window ${WINDOW.width}×${WINDOW.height} (the page's viewport: program ${programRuns[0].size}, Chromium ${chromiumRuns[0].size}); the reference service on loopback with one generated mailbox of ${seed[0].generate.count} messages for each side (read states put back after each run). Cold = a fresh process on a fresh copy of the profile seeded by one signed-in start (the OS file cache is warm). ${version.trim()} (Debian's /usr/bin/chromium launcher and its default flags) with ${flags.map((f) => `\`${f}\``).join(' ')}; a fresh --user-data-dir copy each start; the page served over loopback HTTP as the page tests serve it, its hashed bundle files marked to be kept in the browser's cache (the program serves the page from memory), with the page tests' stand-in for the shell answering its commands over same-origin requests.`,
    ];
    watch.look();
    lines.push(`- ${watch.line()}`);
    for (const line of lines) console.log(line.replace(/\*\*/g, ''));
    return lines;
  } finally {
    clearTimeout(deadline);
    await stop();
  }
}

const lines = await main();
if (lines && linesFile) writeFileSync(linesFile, `${lines.join('\n')}\n`);
