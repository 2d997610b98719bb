// The real program's mail-view figures under Xvfb (WebKitGTK): a cold start to the cached inbox on
// screen, with one and with five signed-in accounts, and opening a message whose body is cached.
//
//   node bench/app/cold-start.mjs PROGRAM [RESULTS-LINES-FILE]
//
// On a private desktop (Xvfb, a session bus, a keyring unlocked as a desktop login does), the
// reference service answers at the build's default address with five bench mailboxes. An
// automation session signs the accounts in through the page's own storage and protected store and
// lets their caches be written; the program is quit. Then it is started cold (a fresh process, no
// automation, the same profile) with VELMORA_BENCH_MARKS=1, and each start is timed from spawning
// it to the page's mark "velmora:inbox-painted" in its console output. Prints; asserts nothing.
import { execFile, spawn } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { repoRoot, sleep, startDesktop, waitFor } from '../../tests/e2e/support/desktop.mjs';
/** @typedef {import("../../tests/e2e/support/desktop.mjs").Program} Program */
import {
  defaultServicePort,
  nameOwned,
  portIsFree,
  startKeyring,
  startService,
} from '../../tests/e2e/support/services.mjs';
import { APP_ID, quitProgram } from './program.mjs';
import { startDriver } from '../../tests/e2e/support/webdriver.mjs';
import { idleWatch } from '../compare/idle.mjs';

const run = promisify(execFile);
const here = dirname(fileURLToPath(import.meta.url));
const program = resolve(process.argv[2] ?? join(repoRoot, 'build', 'velmora-dedi'));
const linesFile = process.argv[3];

const RUNS = Number(process.env.VELMORA_BENCH_RUNS) || 5;
const OPENS = 6;
const MARK = 'velmora:inbox-painted';
const NEWSLETTER_SUBJECT = 'The Orbit Weekly: a big issue';
// The whole benchmark gives up after this; every wait inside has its own, shorter bound.
const DEADLINE_MS = 8 * 60_000;
const ACCOUNTS_KEY = 'velmora.desktop.accounts.v2';
const ACTIVE_KEY = 'velmora.desktop.activeAccountId';
const CACHE_PREFIX = 'velmora.desktop.mailcache.v1:';
// WebKit writes local storage to disk a moment after the page does.
const PERSIST_WAIT_MS = 3000;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

const fmt = (ms) => `${Math.round(ms)} ms`;

// An automation session of the program with the page loaded.
async function openSession(driver) {
  const session = await driver.newSession(program, ['--automation']);
  await waitFor(
    async () =>
      await session
        .execute("return !!(window.__velmora && document.querySelector('.desktop-root'));")
        .catch(() => false),
    { what: 'the page in the automation session', timeoutMs: 30_000 },
  );
  return session;
}

async function reloadInto(session, accountId) {
  await session.execute(
    `window.__beforeReload = true; localStorage.setItem(arguments[0], arguments[1]); location.reload(); return true;`,
    [ACTIVE_KEY, accountId],
  );
  await waitFor(
    async () =>
      session
        .execute(
          `return window.__beforeReload !== true && Number(document.querySelector('.email-list')?.dataset.rowCount ?? 0) > 0;`,
        )
        .catch(() => false),
    { what: `the inbox of ${accountId}`, timeoutMs: 30_000 },
  );
}

// What the page's cache holds for an account: inbox rows and cached bodies (uid and subject).
function readCache(session, accountId) {
  return session.execute(
    `const text = localStorage.getItem(arguments[0] + arguments[1]);
     if (!text) return { rows: 0, bodies: [] };
     const record = JSON.parse(text);
     const inbox = record.lists && record.lists['INBOX\\u0000all'];
     const bodies = Object.entries(record.bodies || {})
       .filter(([key]) => key.startsWith('INBOX\\u0000'))
       .map(([, body]) => ({ uid: body.message.uid, subject: body.message.subject }));
     return { rows: inbox ? inbox.messages.length : 0, bodies };`,
    [CACHE_PREFIX, accountId],
  );
}

// Signs `sessions` in through the page's storage and protected store (the first one active), shows
// each account's inbox so that its cache is written, opens `opens` messages of the first one so
// that their bodies are cached, and quits once all of it is stored.
async function prepare(desktop, driver, sessions, opens) {
  const session = await openSession(driver);
  try {
    const accounts = sessions.map((s) => ({ ...s.account, apiBaseUrl: s.baseUrl }));
    const tokens = Object.fromEntries(sessions.map((s) => [s.account.accountId, s.token]));
    const stored = await session.executeAsync(
      `const [tokens, accounts, accountsKey] = arguments;
       const done = arguments[arguments.length - 1];
       window.__velmora.invoke('secret_store_set', { name: 'tokens', value: JSON.stringify(tokens) })
         .then(() => window.__velmora.invoke('secret_store_status', {}))
         .then((status) => { localStorage.setItem(accountsKey, JSON.stringify(accounts)); done({ status }); },
               (error) => done({ error: String(error) }));`,
      [tokens, accounts, ACCOUNTS_KEY],
    );
    if (stored.error) throw new Error(`the protected store refused the tokens: ${stored.error}`);
    if (stored.status?.persistent !== true)
      throw new Error('the protected store does not keep tokens across a restart');

    const ids = accounts.map((a) => a.accountId);
    for (const id of [...ids.slice(1), ids[0]]) await reloadInto(session, id);

    const first = ids[0];
    for (let i = 0; i < opens; i++) {
      const subject = await session.execute(
        `const row = document.querySelectorAll('.email-row')[arguments[0]];
         const subject = row.querySelector('.email-row__subject').textContent;
         row.querySelector('.email-row__open').click();
         return subject;`,
        [i],
      );
      await waitFor(
        async () =>
          (await session.execute(`return document.querySelector('.reading-subject__text')?.textContent ?? null;`)) ===
          subject,
        { what: `message "${subject}" to open`, timeoutMs: 15_000 },
      );
    }
    await waitFor(
      async () => {
        for (const id of ids) {
          const cache = await readCache(session, id);
          if (cache.rows === 0 || (id === first && cache.bodies.length < opens)) return false;
        }
        return true;
      },
      { what: 'the caches of every account in storage', timeoutMs: 30_000 },
    );
    await sleep(PERSIST_WAIT_MS);
    await quitProgram(program, desktop);
  } finally {
    await session.close();
  }
}

// After a restart: the accounts and their caches are still there (so the cold starts below paint
// from the cache), and opening each cached message is timed in the page, from the click to the
// frame after its subject is shown.
async function openCachedMessages(desktop, driver, sessions, service) {
  const session = await openSession(driver);
  try {
    await waitFor(
      async () => session.execute(`return Number(document.querySelector('.email-list')?.dataset.rowCount ?? 0) > 0;`),
      { what: 'the inbox after a restart', timeoutMs: 30_000 },
    );
    const tokens = await session.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__velmora.invoke('secret_store_get', { name: 'tokens' }).then(done, (e) => done(String(e)));`,
    );
    const kept = Object.keys(JSON.parse(tokens || '{}')).length;
    if (kept !== sessions.length)
      throw new Error(`after a restart the protected store holds ${kept} tokens, not ${sessions.length}`);
    const cache = await readCache(session, sessions[0].account.accountId);
    if (cache.rows === 0 || cache.bodies.length === 0) throw new Error('after a restart the inbox cache is gone');
    // Where the page's part of a start goes, from this start (automation adds nothing to the page).
    const steps = await session.execute(
      `const nav = performance.getEntriesByType('navigation')[0] || {};
       const mark = performance.getEntriesByName(arguments[0])[0];
       const round = (v) => (typeof v === 'number' ? Math.round(v) : null);
       return { document: round(nav.responseEnd), interactive: round(nav.domInteractive), loaded: round(nav.domContentLoadedEventEnd), painted: round(mark && mark.startTime) };`,
      [MARK],
    );
    console.log(
      `# the page's part of a start (after a restart, in ms from the document's start): document received ${steps.document}, ` +
        `DOM interactive ${steps.interactive}, DOMContentLoaded done (bundle run) ${steps.loaded}, inbox painted ${steps.painted}`,
    );

    const times = [];
    for (const body of cache.bodies) {
      const result = await timeOpen(session, body.subject);
      if (result.ms !== undefined) times.push(result.ms);
      else console.log(`# opening "${body.subject}": ${result.error}`);
      await sleep(300);
    }

    // A designed newsletter of about 300 KB, fetched from the service on its first open, cached after.
    const newsletter = [];
    await service.call('POST', '/__test/deliver', {
      from: 'The Orbit Weekly <news@orbit.test>',
      to: [sessions[0].account.email],
      subject: NEWSLETTER_SUBJECT,
      html: newsletterHtml(300 * 1024),
    });
    await session.execute(`document.querySelector('.list-header [aria-label="Refresh"]').click(); return true;`);
    await waitFor(
      async () =>
        session.execute(
          `return [...document.querySelectorAll('.email-row__subject')].some((s) => s.textContent === arguments[0]);`,
          [NEWSLETTER_SUBJECT],
        ),
      { what: 'the newsletter in the inbox', timeoutMs: 30_000 },
    );
    for (let i = 0; i < 3; i++) {
      // Away and back: each open after the first finds the body in the cache.
      await timeOpen(session, cache.bodies[0].subject);
      await sleep(300);
      const result = await timeOpen(session, NEWSLETTER_SUBJECT);
      if (result.ms !== undefined) newsletter.push(result.ms);
      else console.log(`# opening the newsletter: ${result.error}`);
      await sleep(300);
    }
    await quitProgram(program, desktop);
    return { times, newsletter };
  } finally {
    await session.close();
  }
}

// Opening a message from its list row, timed in the page: from the click until its subject shows and
// its message frame has loaded and painted twice (the frame's first paint).
function timeOpen(session, subject) {
  return session.executeAsync(
    `const subject = arguments[0];
     const done = arguments[arguments.length - 1];
     const row = [...document.querySelectorAll('.email-row')]
       .find((r) => r.querySelector('.email-row__subject')?.textContent === subject);
     if (!row) return done({ error: 'no row' });
     if (document.querySelector('.reading-subject__text')?.textContent === subject) return done({ error: 'already open' });
     const start = performance.now();
     let waiting = false;
     const check = () => {
       const frame = document.querySelector('iframe.email-frame');
       if (waiting || document.querySelector('.reading-subject__text')?.textContent !== subject || !frame || frame.title !== subject) return;
       waiting = true;
       observer.disconnect();
       frame.addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(() =>
         done({ ms: performance.now() - start }))), { once: true });
     };
     const observer = new MutationObserver(check);
     observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
     setTimeout(() => { observer.disconnect(); done({ error: 'not shown within 10 s' }); }, 10000);
     row.querySelector('.email-row__open').click();`,
    [subject],
  );
}

// A designed newsletter: tables, colours and inline styles, repeated stories up to the size asked for.
function newsletterHtml(bytes) {
  const story = (n) =>
    `<tr><td bgcolor="#ffffff" style="padding:24px 32px;border-bottom:1px solid #e5e7eb;font-family:Georgia,serif">` +
    `<h2 style="margin:0 0 8px;color:#0b3d91;font-size:22px">Story ${n}: launch windows and orbital mechanics</h2>` +
    `<p style="margin:0 0 12px;color:#374151;font-size:15px;line-height:1.6">${'The window opens at dawn; the burn lasts four minutes and the transfer takes six days. '.repeat(6)}</p>` +
    `<a href="https://orbit.test/story/${n}" style="color:#ffffff;background:#0b3d91;padding:8px 14px;border-radius:4px;text-decoration:none">Read more</a></td></tr>`;
  let rows = '';
  for (let n = 1; rows.length < bytes; n++) rows += story(n);
  return (
    `<table width="100%" bgcolor="#f3f4f6" cellpadding="0" cellspacing="0"><tr><td align="center">` +
    `<table width="640" cellpadding="0" cellspacing="0" style="background:#ffffff">${rows}</table></td></tr></table>`
  );
}

// One cold start: spawn to the page's mark. WebKitGTK writes console messages (despite its setting's
// name, to standard error) as "<source>:<line>:<column>: CONSOLE LOG <text>"; both streams are read.
async function coldStart(desktop) {
  if (await nameOwned(desktop, APP_ID)) throw new Error('an instance of the program is still running');
  const env = { ...desktop.env, VELMORA_BENCH_MARKS: '1' };
  const started = Date.now();
  const child = /** @type {Program} */ (spawn(program, [], { env, stdio: ['ignore', 'pipe', 'pipe'] }));
  desktop.children.push(child);
  child.exited = new Promise((r) => child.once('exit', (code, signal) => r({ code, signal })));
  const other = [];
  try {
    /** @type {number | null} */
    let origin = null;
    const marks = {};
    const markedAt = await new Promise((done, fail) => {
      const timer = setTimeout(() => fail(new Error(`no ${MARK} within 30 s; output: ${other.join(' | ')}`)), 30_000);
      const read = (line) => {
        // The page's marks come through the console; the shell's own are written directly.
        const match = /(?:CONSOLE LOG |^)velmora-mark (\S+) (\d+(?:\.\d+)?)\s*$/.exec(line);
        // The last document's start: a load replaced before its first paint does not count.
        if (match && match[1] === 'time-origin') origin = Number(match[2]);
        // The first of each: a window mapped again later is not part of the start.
        if (match && !(match[1] in marks && match[1] !== 'time-origin')) marks[match[1]] = Number(match[2]);
        if (match && match[1] === MARK) {
          clearTimeout(timer);
          done(Number(match[2]));
        } else if (!match && other.length < 20) {
          other.push(line);
        }
      };
      createInterface({ input: child.stdout }).on('line', read);
      createInterface({ input: child.stderr }).on('line', read);
      void child.exited.then(({ code, signal }) =>
        fail(new Error(`the program ended (${code ?? signal}) before ${MARK}`)),
      );
    });
    // Every mark of the start, from the document's start, when asked for.
    if (process.env.VELMORA_BENCH_ALL_MARKS === '1' && origin !== null) {
      const list = Object.entries(marks).map(([name, at]) => `${name} ${Math.round(at - origin)}`);
      console.log(`# marks from the document's start: ${list.join(', ')}`);
    }
    const since = Object.fromEntries(Object.entries(marks).map(([name, at]) => [name, at - started]));
    return { total: markedAt - started, shell: origin === null ? NaN : origin - started, since };
  } finally {
    // The page goes on loading after its first paint; the next start is only cold once this ends.
    await sleep(1000);
    await quitProgram(program, desktop, child);
  }
}

async function coldStarts(desktop, label) {
  const runs = [];
  for (let i = 0; i < RUNS; i++) runs.push(await coldStart(desktop));
  const totals = runs.map((r) => r.total);
  const shell = median(runs.map((r) => r.shell));
  const page = median(runs.map((r) => r.total - r.shell));
  const timeline = startTimeline(runs.map((r) => r.since));
  console.log(
    `program start-up timeline, ${label} (median ms from spawn): ${timeline.map(([what, ms]) => `${what} ${ms}`).join(' → ')}`,
  );
  console.log(
    `program cold start to the cached inbox painted, ${label}, ${RUNS} starts: median ${fmt(median(totals))} ` +
      `(each: ${totals.map(fmt).join(', ')}); of it, spawn to the document's start ${fmt(shell)}, ` +
      `document's start to the mark ${fmt(page)} (medians); aim within 500 ms`,
  );
  return { totals, shell, page, timeline };
}

// The steps of a start in their order, each the median over the starts that reached it.
const TIMELINE = [
  ['shell:main', 'main()'],
  ['shell:gtk-ready', 'GTK ready'],
  ['shell:activated', 'activated'],
  ['shell:view-created', 'web view created'],
  ['shell:navigation-requested', 'page requested'],
  ['shell:window-mapped', 'window mapped'],
  ['shell:setup-done', 'setup done'],
  ['shell:page-requested', 'page served'],
  ['shell:navigation-started', 'web process ready'],
  ['shell:navigation-committed', 'navigation committed'],
  ['time-origin', 'document start'],
  ['dom-ready', 'DOM ready'],
  ['velmora:boot-ready', 'page booted'],
  ['velmora:mail-committed', 'mail view committed'],
  ['first-paint', 'first paint'],
  ['first-contentful-paint', 'first contentful paint'],
  [MARK, 'cached inbox painted'],
];

function startTimeline(starts) {
  const out = [['process start', 0]];
  for (const [mark, what] of TIMELINE) {
    const times = starts.map((s) => s[mark]).filter((t) => Number.isFinite(t));
    if (times.length) out.push([what, Math.round(median(times))]);
  }
  return out;
}

async function main() {
  for (const tool of ['Xvfb', 'WebKitWebDriver', 'gnome-keyring-daemon', 'dbus-daemon']) {
    try {
      await run('sh', ['-c', `command -v ${tool}`]);
    } catch {
      console.log(`program figures skipped: ${tool} is not installed`);
      return null;
    }
  }
  if (!existsSync(program)) {
    console.log(`program figures skipped: no program at ${program} (build it first)`);
    return null;
  }
  const port = defaultServicePort();
  if (!(await portIsFree(port))) {
    console.log(
      `program figures skipped: port ${port} is in use, and the program signs in at http://127.0.0.1:${port} (stop what holds it, e.g. make run)`,
    );
    return null;
  }
  const watch = idleWatch('program figures');
  if (!watch.start()) return null;

  const desktop = await startDesktop();
  const stop = async () => {
    await desktop.stop();
  };
  const onSignal = () => void stop().finally(() => process.exit(130));
  process.once('SIGINT', onSignal);
  process.once('SIGTERM', onSignal);
  const deadline = setTimeout(() => {
    console.error(`program figures: gave up after ${DEADLINE_MS / 1000} s`);
    void stop().finally(() => process.exit(1));
  }, DEADLINE_MS);
  try {
    const [service] = await Promise.all([
      startService(desktop, ['--port', String(port), '--seed', join(here, 'mailboxes.json')]),
      startKeyring(desktop),
    ]);
    const seed = JSON.parse(readFileSync(join(here, 'mailboxes.json'), 'utf8')).mailboxes;
    const sessions = [];
    for (const box of seed) {
      const answer = await service.signIn(box.email, box.password);
      sessions.push({ token: answer.token, account: answer.account, baseUrl: `http://127.0.0.1:${port}` });
    }
    const driver = await startDriver(desktop);

    // VELMORA_BENCH_QUICK=1: only the one-account starts, while working on the start-up path.
    const quick = process.env.VELMORA_BENCH_QUICK === '1';
    await prepare(desktop, driver, sessions.slice(0, 1), quick ? 0 : OPENS);
    if (quick) {
      await coldStarts(desktop, '1 account');
      return null;
    }
    const { times: opens, newsletter } = await openCachedMessages(desktop, driver, sessions.slice(0, 1), service);
    console.log(
      `program opening a cached message (click to the frame's first paint), ${opens.length} messages: ` +
        `median ${opens.length ? `${median(opens).toFixed(1)} ms` : 'none'} (each: ${opens.map((t) => t.toFixed(1)).join(', ')} ms)`,
    );
    console.log(
      `program opening a 300 KB designed newsletter (click to the frame's first paint; the first from the service, then cached): ` +
        `${newsletter.map((t) => `${t.toFixed(1)} ms`).join(', ') || 'none'}`,
    );
    watch.look();
    const one = await coldStarts(desktop, '1 account');
    watch.look();

    await prepare(desktop, driver, sessions, 0);
    const five = await coldStarts(desktop, '5 accounts');
    watch.look();

    const inbox = seed[0].generate.count;
    const split = (r) => `spawn → document start ${fmt(r.shell)}, document start → mark ${fmt(r.page)}`;
    return [
      `- Cold start to the cached inbox painted (spawn → \`${MARK}\`), 1 account: median **${fmt(median(one.totals))}** of ${RUNS} (${one.totals.map(fmt).join(', ')}; ${split(one)}); aim ≤ 500 ms.`,
      `- Start-up timeline, 1 account (median ms from spawn): ${one.timeline.map(([what, ms]) => `${what} ${ms}`).join(' → ')}.`,
      `- Same, 5 signed-in accounts: median **${fmt(median(five.totals))}** of ${RUNS} (${five.totals.map(fmt).join(', ')}; ${split(five)}).`,
      `- Opening a message whose body is cached (click → its subject shown and its message frame loaded and painted): median **${opens.length ? median(opens).toFixed(1) : '-'} ms** of ${opens.length} (${opens.map((t) => t.toFixed(1)).join(', ')} ms).`,
      `- Opening a 300 KB designed newsletter, the same way: **${newsletter.map((t) => `${t.toFixed(1)} ms`).join(', ') || '-'}** (the first fetched from the service, the others from the cache).`,
      `- Setup: real program under Xvfb (1600×1000), private session bus and keyring, reference service on loopback with ${seed.length} mailboxes of ${inbox} generated messages; cold = a fresh process on the same profile (the OS file cache is warm). ${watch.line()}`,
    ];
  } finally {
    clearTimeout(deadline);
    await stop();
  }
}

const lines = await main();
if (lines && linesFile) writeFileSync(linesFile, `${lines.join('\n')}\n`);
