// The real program (WebKitGTK, drawing without a GPU as on these machines) with a folder of 10,000
// messages: the frames while its list scrolls from the first row to the last with all of them
// loaded, and a search over the folder from the keystroke to the result rows shown.
//
//   node bench/list/list.mjs PROGRAM [RESULTS-LINES-FILE]
//
// On a private desktop (Xvfb, a session bus, a keyring) the reference service answers at the
// build's default address with one mailbox of 10,000 generated messages, 200 to a list page. An
// automation session signs it in through the page's storage and protected store, pages the list
// to its end by scrolling as a user does, then measures in the page: every animation frame's
// interval while the list's scroll area goes top to bottom a fixed step per frame, and the time
// from typing a search's last character to the first frame showing its rows. Prints; asserts
// nothing.
import { execFile } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { repoRoot, sleep, startDesktop, waitFor } from '../../tests/e2e/support/desktop.mjs';
import { defaultServicePort, portIsFree, startKeyring, startService } from '../../tests/e2e/support/services.mjs';
import { startDriver } from '../../tests/e2e/support/webdriver.mjs';
import { quitProgram } from '../app/program.mjs';
import { idleWatch } from '../compare/idle.mjs';
import { median, pageReady, signInStored, viewport } from '../compare/steps.mjs';

const run = promisify(execFile);
const here = dirname(fileURLToPath(import.meta.url));
const program = resolve(process.argv[2] ?? join(repoRoot, 'build', 'velmora-dedi'));
const linesFile = process.argv[3];

const ROWS = 10_000;
// Ten rows (72 px each) per frame, as the page's own list benchmark in Chromium scrolls.
const STEP_PX = 720;
const SCROLLS = 3;
// 60 Hz: an interval over one refresh (plus the clock's jitter) is a frame that took too long.
const FRAME_MS = 16.7;
const OVER_MS = FRAME_MS + 0.3;
// Frames of the first second are the scroll's warm-up (rows made for the first time).
const WARM_UP_MS = 1000;
// Searches: texts that match a part of the folder (the generated subjects and senders).
const SEARCHES = ['invoice', 'roadmap', 'priya', 'budget', 'meeting', 'tomas', 'review', 'launch', 'oskar', 'quarter'];
// The page searches this long after the last keystroke (page/src/list/MessageList.tsx).
const SEARCH_DELAY_MS = 400;
const DEADLINE_MS = 12 * 60_000;

const fmt = (v) => `${v.toFixed(1)} ms`;

function percentile(sorted, p) {
  if (sorted.length === 0) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

function rowCount(session) {
  return session.execute(`return Number(document.querySelector('.email-list')?.dataset.rowCount ?? 0);`);
}

// Pages the list to its end as a user does, by scrolling to the bottom until every row is loaded.
async function loadAllRows(session) {
  await waitFor(
    async () => {
      const count = await session.execute(
        `const list = document.querySelector('.email-list');
         if (!list) return 0;
         list.scrollTop = list.scrollHeight;
         return Number(list.dataset.rowCount ?? 0);`,
      );
      return count >= ROWS;
    },
    { what: `${ROWS} rows in the list`, timeoutMs: 240_000, stepMs: 250 },
  );
}

// Top to bottom, one step per frame, every frame's time stamp recorded (as page/bench/list-bench.ts).
// A scroll outlasts one script call's time limit on a slow machine: it runs on in the page, and
// its result is collected once it has ended.
async function scroll(session) {
  await session.execute(
    `const [step, limit] = arguments;
     const list = document.querySelector('.email-list');
     list.scrollTop = 0;
     const stamps = [];
     window.__velmoraScroll = null;
     requestAnimationFrame(() => requestAnimationFrame(() => {
       const frame = (time) => {
         stamps.push(time);
         const bottom = list.scrollTop + list.clientHeight >= list.scrollHeight - 1;
         if (bottom || stamps.length > limit) {
           window.__velmoraScroll = { stamps, bottom, inDocument: document.querySelectorAll('.email-row').length };
           return;
         }
         list.scrollTop += step;
         requestAnimationFrame(frame);
       };
       requestAnimationFrame(frame);
     }));
     return true;`,
    [STEP_PX, 5000],
  );
  return waitFor(async () => session.execute('return window.__velmoraScroll;'), {
    what: 'the scroll to end',
    timeoutMs: 300_000,
    stepMs: 500,
  });
}

// Types `text` into the search box, one character per frame as a quick typist would, and times
// from its last character to the first frame after the list shows the search's rows.
function search(session, text) {
  return session.executeAsync(
    `const text = arguments[0];
     const done = arguments[arguments.length - 1];
     const input = document.querySelector('.list-search__input');
     const list = document.querySelector('.email-list');
     if (!input || !list) return done({ error: 'no search box' });
     const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
     const type = (value) => {
       setValue.call(input, value);
       input.dispatchEvent(new Event('input', { bubbles: true }));
     };
     const matches = () => {
       const rows = [...document.querySelectorAll('.email-row')];
       return rows.length > 0 && rows.every((row) => row.textContent.toLowerCase().includes(text));
     };
     input.focus();
     let i = 0;
     let last = 0;
     const next = () => {
       type(text.slice(0, ++i));
       if (i < text.length) return requestAnimationFrame(next);
       last = performance.now();
       const check = () => {
         if (matches()) {
           const shown = performance.now() - last;
           return requestAnimationFrame(() => done({ ms: performance.now() - last, shown, count: Number(list.dataset.rowCount) }));
         }
         if (performance.now() - last > 10000) return done({ error: 'no rows for ' + text + ' within 10 s' });
         requestAnimationFrame(check);
       };
       check();
     };
     type('');
     requestAnimationFrame(next);`,
    [text],
  );
}

// Empties the search box and waits until the whole folder is listed again.
async function clearSearch(session) {
  await session.execute(
    `const input = document.querySelector('.list-search__input');
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, '');
     input.dispatchEvent(new Event('input', { bubbles: true }));
     return true;`,
  );
  await waitFor(async () => (await rowCount(session)) >= 200, {
    what: 'the folder after the search',
    timeoutMs: 30_000,
  });
}

async function main() {
  for (const tool of ['Xvfb', 'WebKitWebDriver', 'gnome-keyring-daemon', 'dbus-daemon']) {
    try {
      await run('sh', ['-c', `command -v ${tool}`]);
    } catch {
      console.log(`program list figures skipped: ${tool} is not installed`);
      return null;
    }
  }
  if (!existsSync(program)) {
    console.log(`program list figures skipped: no program at ${program} (build it first)`);
    return null;
  }
  const port = defaultServicePort();
  if (!(await portIsFree(port))) {
    console.log(
      `program list figures skipped: port ${port} is in use, and the program signs in at http://127.0.0.1:${port}`,
    );
    return null;
  }
  const watch = idleWatch('program list figures');
  if (!watch.start()) return null;

  const desktop = await startDesktop();
  const stop = () => desktop.stop();
  const onSignal = () => void stop().finally(() => process.exit(130));
  process.once('SIGINT', onSignal);
  process.once('SIGTERM', onSignal);
  const deadline = setTimeout(() => {
    console.error(`program list figures: gave up after ${DEADLINE_MS / 1000} s`);
    void stop().finally(() => process.exit(1));
  }, DEADLINE_MS);
  try {
    const seed = JSON.parse(readFileSync(join(here, 'mailbox.json'), 'utf8')).mailboxes[0];
    const [service] = await Promise.all([
      startService(desktop, ['--port', String(port), '--seed', join(here, 'mailbox.json')]),
      startKeyring(desktop),
    ]);
    const answer = await service.signIn(seed.email, seed.password);
    const signedIn = { token: answer.token, account: answer.account, baseUrl: `http://127.0.0.1:${port}` };
    const driver = await startDriver(desktop);
    const session = await driver.newSession(program, ['--automation']);
    try {
      await pageReady(session);
      await signInStored(session, signedIn);
      const loadStarted = Date.now();
      await loadAllRows(session);
      const loadSeconds = (Date.now() - loadStarted) / 1000;
      watch.look();

      const scrolls = [];
      for (let i = 0; i < SCROLLS; i++) {
        await sleep(1000);
        const result = await scroll(session);
        if (!result.bottom) throw new Error('the scroll did not reach the bottom');
        scrolls.push(result);
      }
      watch.look();
      const intervals = scrolls.flatMap((s) => s.stamps.slice(1).map((t, i) => t - s.stamps[i]));
      // After the first second of each scroll.
      const settled = scrolls.flatMap((s) =>
        s.stamps.slice(1).flatMap((t, i) => (t - s.stamps[0] > WARM_UP_MS ? [t - s.stamps[i]] : [])),
      );
      const sorted = [...intervals].sort((a, b) => a - b);
      const over = intervals.filter((v) => v > OVER_MS).length;
      const overSettled = settled.filter((v) => v > OVER_MS).length;
      const seconds = median(scrolls.map((s) => (s.stamps.at(-1) - s.stamps[0]) / 1000));

      const searches = [];
      for (const text of SEARCHES) {
        const result = await search(session, text);
        if (result.error) throw new Error(result.error);
        searches.push(result);
        await clearSearch(session);
      }
      watch.look();
      const searchMs = searches.map((s) => s.ms);
      const size = await viewport(session);
      await quitProgram(program, desktop);

      const line = (text) => console.log(text.replace(/\*\*/g, ''));
      const lines = [
        `- Scrolling ${ROWS.toLocaleString('en')} loaded rows top to bottom, ${STEP_PX} px a frame (${SCROLLS} scrolls, ${intervals.length} frames, ${seconds.toFixed(1)} s each): interval median ${fmt(percentile(sorted, 50))}, p95 ${fmt(percentile(sorted, 95))}, max **${fmt(sorted.at(-1))}**; **${over}** frames over ${FRAME_MS} ms, **${overSettled}** of them after each scroll's first second (${settled.length} frames); aim: none after the first second. Rows in the document while scrolling: ${scrolls[0].inDocument}. Paging the list to its end by scrolling (50 pages of 200): ${loadSeconds.toFixed(1)} s.`,
        `- Searching the ${ROWS.toLocaleString('en')}-message folder (${SEARCHES.length} searches, typed one character a frame): last keystroke → result rows shown, median **${fmt(median(searchMs))}** (${searchMs.map((v) => v.toFixed(0)).join(', ')} ms), of which ${SEARCH_DELAY_MS} ms is the page's wait for the typing to pause; so the search itself (service and rows) median **${fmt(median(searchMs) - SEARCH_DELAY_MS)}**; ${searches.map((s) => s.count).join(', ')} rows.`,
        `- Setup: real program under Xvfb (1600×1000), window ${size}, hardware acceleration as the program chooses it (none without a GPU); reference service on loopback, one mailbox of ${ROWS.toLocaleString('en')} generated messages, 200 to a list page; the page's clock (performance.now, animation frames). ${watch.line()}`,
      ];
      for (const l of lines) line(l);
      return lines;
    } finally {
      await session.close().catch(() => {});
    }
  } finally {
    clearTimeout(deadline);
    await stop();
  }
}

const lines = await main();
if (lines && linesFile) writeFileSync(linesFile, `${lines.join('\n')}\n`);
