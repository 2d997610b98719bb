// A long run of the real program: two signed-in mailboxes, new mail every few seconds, the window
// hidden and shown again and again, the program's memory sampled throughout.
//
//   node bench/soak/soak.mjs PROGRAM
//
// SOAK_MINUTES (default 30) is the length of the run; SOAK_DELIVERY_SECONDS (default 6) the pace of
// the mail, alternating between the two mailboxes and a few senders; SOAK_TOGGLE_SECONDS (default
// 90, 30 for runs under 10 minutes) how long the window stays hidden or shown; SOAK_RECORD=0 leaves
// bench/RESULTS.md alone.
//
// On a private desktop (Xvfb, a session bus with the test notification server), the reference
// service answers at the build's default address. An automation session signs both mailboxes in as
// the page keeps them, with the watcher checking every minute (the shortest interval a user can
// choose). Mail goes in through the service's test delivery; the window is hidden with its own
// close button and shown again as a second start of the program shows it (activate.mjs). At the
// end the watcher is asked for one more cycle, and the figures are printed:
// - memory: PSS summed over the program's process tree, sampled throughout, and its growth after
//   the warm-up against a bound (reported; it does not change the exit status);
// - notifications per mailbox against the mail delivered to it (see ledger.mjs for the count);
// - the launcher badge against the sum of both mailboxes' INBOX unread counts on the service.
//
// Exit status: 0 when every message was notified exactly once and the badge matches the service;
// 1 when mail was lost or doubled or the badge is off; 2 when the run itself failed (set-up, a step
// that timed out, the program ending, or the overall deadline). A run that ends early still prints
// and records what it measured until then.
import { execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import { promisify } from 'node:util';
import { findWindow, sleep, startDesktop, waitFor } from '../../tests/e2e/support/desktop.mjs';
import { privateHandlers } from '../../tests/e2e/support/handlers.mjs';
import {
  defaultServicePort,
  portIsFree,
  startNotificationServer,
  startService,
} from '../../tests/e2e/support/services.mjs';
import { startDriver } from '../../tests/e2e/support/webdriver.mjs';
import { writeResults } from '../results.mjs';
import { activate, applicationConnection } from './activate.mjs';
import { balanced, tally } from './ledger.mjs';
import { findProgram, growthVerdict, memoryTable, sampleTree } from './memory.mjs';

const run = promisify(execFile);

function numberFromEnv(name, fallback) {
  const text = process.env[name];
  if (text === undefined || text.trim() === '') return fallback;
  const value = Number(text);
  if (!Number.isFinite(value) || value <= 0) {
    console.error(`soak: ${name} must be a positive number, not "${text}"`);
    process.exit(2);
  }
  return value;
}

const program = resolve(process.argv[2] ?? 'build/velmora-dedi');
const MINUTES = numberFromEnv('SOAK_MINUTES', 30);
const RUN_MS = MINUTES * 60_000;
const DELIVERY_MS = numberFromEnv('SOAK_DELIVERY_SECONDS', 6) * 1000;
const TOGGLE_MS = numberFromEnv('SOAK_TOGGLE_SECONDS', MINUTES >= 10 ? 90 : 30) * 1000;
const SAMPLE_MS = (MINUTES >= 10 ? 30 : 15) * 1000;
// The first five minutes, or the first sixth of a shorter run, are the warm-up.
const WARMUP_S = Math.min(300, (MINUTES * 60) / 6);
const GROWTH = { window: 3, percent: 10, absoluteMb: 20 };
// Set-up before the run and the final cycle after it take well under this.
const DEADLINE_MS = RUN_MS + 4 * 60_000;
const RECORD = process.env.SOAK_RECORD !== '0';

const ADA = { email: 'ada@corvane.test', password: 'demo-ada-2026', label: 'Ada' };
const MARGARET = { email: 'margaret@fernhill.test', password: 'demo-margaret-2026', label: 'Margaret' };
const SENDERS = [
  'Grace Hopper <grace@corvane.test>',
  'Charles Babbage <charles@engines.test>',
  'Katherine Johnson <katherine@orbits.test>',
  'Mary Somerville <mary@fernhill.test>',
];
const TOPICS = ['greenhouse figures', 'the loop notation', 'launch windows', "Thursday's rota", 'the tide tables'];
// The watcher's summary body in English, the page's language here: "{count} new messages".
const SUMMARY = /^(\d+) new messages$/;

const clock = (ms) => {
  const s = Math.round(ms / 1000);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
};
const mb = (kb) => `${(kb / 1024).toFixed(1)} MB`;

async function viewable(desktop, id) {
  const { stdout } = await run('xwininfo', ['-id', id], { env: desktop.env, timeout: 10_000 });
  return /Map State:\s+IsViewable/.test(stdout);
}

// Keeps what a child writes to standard error from filling its pipe over a long run; keeps the
// program's own diagnostics ("velmora: ...") and the last lines of everything.
function drain(child, keep, tail = []) {
  child?.stderr?.on('data', (chunk) => {
    for (const line of chunk.toString().split('\n')) {
      if (line.trim() === '') continue;
      if (/\bvelmora: /.test(line) && keep.length < 200) keep.push(line.trim());
      tail.push(line.trim());
      if (tail.length > 40) tail.shift();
    }
  });
}

async function soak(desktop, out) {
  privateHandlers(desktop.home);
  const service = await startService(desktop, ['--port', String(defaultServicePort())]);
  const serviceLog = [];
  drain(desktop.children.at(-1), serviceLog);
  const notifier = await startNotificationServer(desktop);
  const people = [ADA, MARGARET];
  const signedIn = [];
  for (const person of people) signedIn.push({ ...person, ...(await service.signIn(person.email, person.password)) });

  const driver = await startDriver(desktop);
  const programLog = [];
  const programTail = [];
  // The driver starts the program, which writes to the driver's standard error.
  const driverChild = desktop.children.at(-1);
  drain(driverChild, programLog, programTail);
  const session = await driver.newSession(program, ['--automation']);
  const invoke = (name, args = {}) =>
    session.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__velmora.invoke(arguments[0], arguments[1]).then((v) => done({ value: v }), (e) => done({ error: String(e) }));`,
      [name, args],
    );
  const pid = await waitFor(() => findProgram(driverChild.pid, program), {
    what: "the program's process",
    timeoutMs: 30_000,
  });

  await waitFor(() => session.execute("return document.readyState === 'complete' && !!window.__velmora"), {
    what: 'the page',
    timeoutMs: 30_000,
  });
  // Both mailboxes signed in the way the page keeps them, Ada active; the first-run question about
  // notifications answered; the watcher checks every minute.
  const stored = await session.executeAsync(
    `const [tokens, accounts] = arguments; const done = arguments[arguments.length - 1];
     window.__velmora.invoke('secret_store_set', { name: 'tokens', value: JSON.stringify(tokens) }).then(() => {
       localStorage.setItem('velmora.desktop.accounts.v2', JSON.stringify(accounts));
       localStorage.setItem('velmora.desktop.activeAccountId', accounts[0].accountId);
       localStorage.setItem('velmora.desktop.notifications.onboarded', '1');
       localStorage.setItem('velmora.dedi.checkIntervalMinutes', '1');
       location.replace('/inbox');
       done(true);
     }, (error) => done(String(error)));`,
    [
      Object.fromEntries(signedIn.map((s) => [s.account.accountId, s.token])),
      signedIn.map((s) => ({ ...s.account, apiBaseUrl: service.baseUrl })),
    ],
  );
  if (stored !== true) throw new Error(`the protected store refused the tokens: ${stored}`);
  await waitFor(
    () => session.execute(`return !!document.querySelector('.desktop-root--dedi .email-row');`).catch(() => false),
    {
      what: "Ada's inbox",
      timeoutMs: 30_000,
    },
  );

  const inboxUnread = async (token) => {
    const folders = (await service.call('GET', '/api/dedi/folders', undefined, token)).json;
    const flat = (list) => list.flatMap((f) => [f, ...flat(f.children ?? [])]);
    return flat(folders).find((f) => f.role === 'inbox').unreadCount;
  };
  const serviceTotal = async () => {
    let sum = 0;
    for (const s of signedIn) sum += await inboxUnread(s.token);
    return sum;
  };
  const badge = () => notifier.badges().at(-1);
  const badgeCount = () => (badge()?.visible ? badge().count : 0);

  // The watcher's first cycle of a mailbox only records what is there: mail delivered before it
  // would never be new. A cycle asked for after the page listens, that lists both INBOXes, has
  // every baseline behind it.
  const before = await serviceTotal();
  await waitFor(() => badgeCount() === before, { what: `the badge at ${before}`, timeoutMs: 60_000 });
  await session.execute(
    `window.__listed = {}; window.__velmora.listen('velmora://messages', (e) => {
       const id = e.payload && e.payload.accountId; window.__listed[id] = (window.__listed[id] || 0) + 1; });
     return true;`,
  );
  await invoke('watcher_poll_now');
  await waitFor(
    async () => {
      const listed = await session.execute('return window.__listed;');
      return signedIn.every((s) => listed[s.account.accountId] > 0);
    },
    { what: 'a watcher cycle over both mailboxes', timeoutMs: 60_000 },
  );
  await sleep(1000);
  if (notifier.notifications().length !== 0) throw new Error('notifications before any mail was delivered');

  const shown = await findWindow(desktop);
  if (!shown?.viewable) throw new Error("the program's window is not shown after sign-in");
  let visible = true;
  const hide = async () => {
    await session.execute(`document.querySelector('.desktop-chrome__btn--close').click(); return true;`);
    await waitFor(async () => !(await viewable(desktop, shown.id)), { what: 'the window to hide', timeoutMs: 15_000 });
    visible = false;
  };
  // Shown again the way a second start does it, through the program's single-instance interface.
  const connection = await waitFor(() => applicationConnection(desktop, pid), {
    what: "the program's application interface on the bus",
    timeoutMs: 15_000,
  });
  const show = async () => {
    await activate(desktop, connection);
    await waitFor(() => viewable(desktop, shown.id), { what: 'the window to come back', timeoutMs: 15_000 });
    visible = true;
  };

  const deliveries = [];
  const deliver = async () => {
    const n = deliveries.length;
    const to = signedIn[n % signedIn.length];
    const subject = `Soak ${String(n + 1).padStart(4, '0')} for ${to.label}: ${TOPICS[n % TOPICS.length]}`;
    const from = SENDERS[Math.floor(n / signedIn.length) % SENDERS.length];
    const answer = await service.call('POST', '/__test/deliver', {
      from,
      to: [to.email],
      subject,
      text: `Message ${n + 1} of the soak.`,
    });
    const into = answer.json?.delivered?.[0];
    if (answer.status !== 200 || into?.folder !== 'INBOX') {
      throw new Error(`a delivery to ${to.email} went wrong: ${answer.status} ${JSON.stringify(answer.json)}`);
    }
    deliveries.push({ accountId: to.account.accountId, subject, sender: from.replace(/\s*<.*$/, ''), visible });
  };

  const samples = [];
  const start = Date.now();
  const sample = () => {
    if (!existsSync(`/proc/${pid}`)) throw new Error(`the program (pid ${pid}) ended during the run`);
    samples.push({ atS: (Date.now() - start) / 1000, ...sampleTree(pid) });
  };

  console.log(
    `soak: ${MINUTES} min; mail every ${DELIVERY_MS / 1000} s alternating between ${signedIn.map((s) => s.email).join(' and ')}; ` +
      `window hidden/shown every ${TOGGLE_MS / 1000} s; memory every ${SAMPLE_MS / 1000} s; program pid ${pid}`,
  );
  let nextDelivery = start;
  let nextToggle = start + TOGGLE_MS;
  let nextSample = start;
  let nextProgress = start + 60_000;
  // A step that fails (the program gone, a wait that timed out) ends the run early; what was
  // measured until then is still reported.
  let failure = null;
  try {
    while (Date.now() < start + RUN_MS) {
      const now = Date.now();
      if (now >= nextSample) {
        sample();
        nextSample += SAMPLE_MS;
      }
      if (now >= nextDelivery) {
        await deliver();
        nextDelivery += DELIVERY_MS;
      }
      if (now >= nextToggle) {
        await (visible ? hide() : show());
        nextToggle += TOGGLE_MS;
      }
      if (now >= nextProgress) {
        const last = samples.at(-1);
        console.log(
          `soak ${clock(now - start)}: ${deliveries.length} delivered, ${notifier.notifications().length} notifications, ` +
            `badge ${badgeCount()}, PSS ${mb(last.totalKb)}, window ${visible ? 'shown' : 'hidden'}`,
        );
        nextProgress += 60_000;
      }
      await sleep(200);
    }
    sample();
  } catch (error) {
    failure = error;
  }

  // One more cycle for the last mail; the watcher is asked again while anything is missing, and the
  // notifications are watched a little longer for any that come twice.
  const accounts = signedIn.map((s) => ({ accountId: s.account.accountId, email: s.email, label: s.label }));
  const count = () => tally(accounts, deliveries, notifier.notifications(), SUMMARY);
  let asked = 0;
  if (!failure) {
    await waitFor(
      async () => {
        if (count().accounts.every((a) => a.covered >= a.delivered)) return true;
        if (Date.now() - asked > 15_000) {
          asked = Date.now();
          await invoke('watcher_poll_now');
        }
        return false;
      },
      { what: "the last mail's notifications", timeoutMs: 90_000, stepMs: 500 },
    ).catch(() => {});
    await sleep(5000);
  }
  const result = count();

  // The badge after the last cycle against the service's counts.
  let total = await serviceTotal();
  const badgeMatches =
    !failure &&
    (await waitFor(
      async () => {
        total = await serviceTotal();
        return badgeCount() === total;
      },
      { what: 'the badge', timeoutMs: 30_000, stepMs: 500 },
    ).catch(() => false));

  const perMailbox = await Promise.all(signedIn.map(async (s) => `${s.email} ${await inboxUnread(s.token)}`));
  const verdict = growthVerdict(samples, { warmupS: WARMUP_S, ...GROWTH, what: 'PSS growth' });
  const privateVerdict = growthVerdict(samples, {
    warmupS: WARMUP_S,
    ...GROWTH,
    key: 'privateKb',
    what: 'private memory growth',
  });
  const ok = balanced(result) && badgeMatches;

  // The report.
  const table = memoryTable(samples, { perMinute: MINUTES >= 10 });
  const notificationLines = result.accounts.map(
    (a) =>
      `${a.email}: ${a.delivered} delivered (${a.deliveredVisible} while the window was shown), ` +
      `${a.singles} notified singly (${a.singlesVisible} of them while shown), ` +
      `${a.summaries.length} summaries [${a.summaries.join(', ')}] standing for ${a.summarized} more: ` +
      `${a.lost} ${failure ? 'not notified before the run ended' : 'lost'}, ${a.surplus + a.doubled.length > 0 ? `${a.surplus} too many, doubled: ${a.doubled.join('; ') || 'none'}` : 'none doubled'}`,
  );
  const evidence = [];
  for (const a of result.accounts) {
    if (a.lost > 0 && !failure)
      evidence.push(`${a.email}: without a single notification: ${a.withoutSingle.slice(0, 20).join('; ')}`);
  }
  if (result.misnamed.length)
    evidence.push(`notifications not titled with their sender: ${JSON.stringify(result.misnamed.slice(0, 10))}`);
  if (result.unknown.length)
    evidence.push(`notifications that match no delivery: ${JSON.stringify(result.unknown.slice(0, 10))}`);
  const badgeLine =
    `badge at the end ${badgeCount()}, service INBOX unread ${total} (${perMailbox.join(', ')}): ` +
    `${failure ? 'not judged (no final cycle)' : badgeMatches ? 'equal' : 'DIFFERENT'}`;
  const ran = failure
    ? `${clock((samples.at(-1)?.atS ?? 0) * 1000)} of ${MINUTES} min (ENDED EARLY)`
    : `${MINUTES} min`;
  const lead = [
    `${ran}, 2 mailboxes, ${deliveries.length} messages (one every ${DELIVERY_MS / 1000} s, alternating), ` +
      `window hidden and shown every ${TOGGLE_MS / 1000} s, watcher checking every minute; ${samples.length} memory samples`,
  ];
  const counting =
    'Expected: one notification per message, shown or hidden: the watcher notifies every fresh INBOX message of a mailbox ' +
    'whose notifications are on, whatever the window does; per cycle the 3 newest singly, plus a summary of n when it found ' +
    'n > 3 (standing for n - 3 more).';

  console.log('');
  console.log(`soak: ${lead[0]}`);
  console.log(`memory (PSS over the program's process tree, then its private part; (n) = processes of that kind):`);
  for (const line of table) console.log(`  ${line}`);
  console.log(verdict.text);
  console.log(
    `${privateVerdict.text} (private: pages no other process maps; PSS also falls while another WebKit program runs)`,
  );
  console.log(counting);
  for (const line of notificationLines) console.log(`notifications ${line}`);
  for (const line of evidence) console.log(`  ${line}`);
  console.log(badgeLine);
  if (programLog.length) {
    console.log(`the program's diagnostics (${programLog.length}${programLog.length >= 200 ? '+' : ''}):`);
    for (const line of programLog.slice(0, 30)) console.log(`  ${line}`);
  }
  if (serviceLog.length) console.log(`the service's diagnostics: ${serviceLog.length}`);
  if (failure) {
    console.log(`the program's last output:`);
    for (const line of programTail) console.log(`  ${line}`);
    // Where the kernel log may be read, it says how the program ended.
    const kernel = await run('dmesg', [], { timeout: 10_000 }).then(
      (r) => r.stdout,
      () => '',
    );
    for (const line of kernel
      .split('\n')
      .filter((l) => l.includes(`[${pid}]`))
      .slice(-3))
      console.log(`  kernel: ${line.trim()}`);
    console.log(
      `soak failed at ${clock(Date.now() - start)}: ${failure?.message ?? failure} (the counts above are up to then, without a final cycle)`,
    );
  } else {
    console.log(
      `soak: ${ok ? 'every message notified once, badge equal to the service' : 'MAIL LOST OR DOUBLED, OR THE BADGE IS OFF'}`,
    );
  }

  out.lines = [
    `- Run: ${lead[0]}. Real program under Xvfb through WebKitWebDriver (automation), private session bus with the test notification server, reference service on loopback.`,
    `- Memory, PSS summed over the program and every process below it: ${verdict.text}; ${privateVerdict.text}.`,
    '',
    ...table,
    '',
    `- Notifications (${counting})`,
    ...notificationLines.map((l) => `  - ${l}`),
    `- Launcher badge: ${badgeLine}.`,
    ...(failure ? [`- The run ended early: ${failure?.message ?? failure}.`] : []),
  ];
  if (failure) return 2;
  await session.close();
  return ok ? 0 : 1;
}

async function main() {
  for (const tool of ['Xvfb', 'WebKitWebDriver', 'dbus-daemon', 'xwininfo', '/usr/bin/python3']) {
    try {
      await run('sh', ['-c', `command -v ${tool}`]);
    } catch {
      console.log(`soak skipped: ${tool} is not installed`);
      return 2;
    }
  }
  if (!existsSync(program)) {
    console.log(`soak skipped: no program at ${program} (build it first)`);
    return 2;
  }
  const port = defaultServicePort();
  if (!(await portIsFree(port))) {
    console.log(
      `soak skipped: port ${port} is in use, and the program signs in at http://127.0.0.1:${port} (stop what holds it, e.g. make run)`,
    );
    return 2;
  }

  const desktop = await startDesktop();
  let stopping = null;
  const stop = () => (stopping ??= desktop.stop());
  const onSignal = (signal) => {
    console.error(`soak: ${signal}: stopping everything it started`);
    stop().finally(() => process.exit(signal === 'SIGINT' ? 130 : 143));
  };
  process.once('SIGINT', onSignal);
  process.once('SIGTERM', onSignal);
  const deadline = setTimeout(() => {
    console.error(`soak: gave up after ${DEADLINE_MS / 1000} s`);
    stop().finally(() => process.exit(2));
  }, DEADLINE_MS);
  const out = { lines: null };
  try {
    const status = await soak(desktop, out);
    if (RECORD && out.lines) {
      console.log(`figures written to ${writeResults('Soak', 'Program, two mailboxes under new mail', out.lines)}`);
    }
    return status;
  } catch (error) {
    console.log(`soak failed: ${error?.stack ?? error}`);
    return 2;
  } finally {
    clearTimeout(deadline);
    await stop();
  }
}

process.exitCode = await main();
