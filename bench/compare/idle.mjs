// Figures against the browser hold only on an otherwise idle machine: another WebKit or Chromium
// program maps the same libraries (PSS divides those pages among every process that maps them, so
// ours looks smaller), and it takes the CPU our starts and opens wait for. A benchmark looks for
// such processes outside its own tree before it starts and again while it runs; it refuses to run
// beside them unless VELMORA_BENCH_BUSY=1, and then every figure it records says so.
import { cpus, loadavg } from 'node:os';
import { basename } from 'node:path';
import { readdirSync } from 'node:fs';
import { commandLine, descendants } from './memory.mjs';

// Executable names of WebKit's and Chromium's processes (and of our program, which is WebKit).
const BROWSER =
  /^(WebKit(Web|Network|GPU)Process|WebKitWebDriver|chromium|chrome|chrome_crashpad_handler|headless_shell|velmora-dedi)$/;

export const allowBusy = process.env.VELMORA_BENCH_BUSY === '1';

// WebKit and Chromium processes that are not this benchmark's (not below this process): pid and name.
export function foreignBrowsers() {
  const ours = new Set(descendants(process.pid));
  const out = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name) || ours.has(Number(name))) continue;
    // Chromium writes its helpers' whole command line into argv[0].
    const exe = basename((commandLine(Number(name))[0] ?? '').split(' ')[0]);
    if (BROWSER.test(exe)) out.push({ pid: Number(name), name: exe });
  }
  return out;
}

function describe(list) {
  const names = new Map();
  for (const { name } of list) names.set(name, (names.get(name) ?? 0) + 1);
  return [...names].map(([name, n]) => `${n} ${name}`).join(', ');
}

// Watches the machine for one benchmark: `start()` says whether it may run (printing why not),
// `look()` is called now and then while it runs, `line()` is the sentence its results carry.
export function idleWatch(what) {
  const seen = new Map();
  const loadAtStart = loadavg()[0];
  const note = (list) => {
    for (const p of list) seen.set(p.pid, p);
  };
  return {
    start() {
      const found = foreignBrowsers();
      note(found);
      const cores = cpus().length;
      if (loadAtStart > cores / 2) {
        console.log(
          `# ${what}: WARNING the machine is busy (load average ${loadAtStart.toFixed(2)} on ${cores} cores); the figures are for an idle machine`,
        );
      }
      if (found.length === 0) return true;
      if (!allowBusy) {
        console.log(
          `${what} skipped: this benchmark runs only on an otherwise idle machine, and ${describe(found)} ` +
            `(pids ${found.map((p) => p.pid).join(', ')}) run besides; VELMORA_BENCH_BUSY=1 runs it anyway and marks its figures`,
        );
        return false;
      }
      console.log(
        `# ${what}: WARNING running beside ${describe(found)}; the figures are marked as taken on a busy machine`,
      );
      return true;
    },
    look() {
      note(foreignBrowsers());
    },
    idle() {
      return seen.size === 0;
    },
    line() {
      const load = `load average ${loadAtStart.toFixed(2)} at the start`;
      if (seen.size === 0)
        return `Machine: no other WebKit or Chromium process ran beside the benchmark (looked for before and during the run); ${load}.`;
      return `Machine: **NOT idle** — ${describe([...seen.values()])} ran beside the benchmark (PSS of both sides reads low, times read high); ${load}. Not comparable with figures from an idle machine.`;
    },
  };
}
