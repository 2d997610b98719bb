// Memory of the program's process tree: the proportional set size (PSS) of the program and of every
// process below it (its web process, its network process and whatever starts them), read from
// /proc/<pid>/smaps_rollup. PSS shares each shared page among the processes that map it, so the
// sum over the tree counts every page once.
import { readFileSync, readdirSync, readlinkSync } from 'node:fs';
import { basename } from 'node:path';

function read(path) {
  try {
    return readFileSync(path, 'latin1');
  } catch {
    return null; // gone meanwhile
  }
}

// Parent of every live process, by pid.
function parents() {
  const map = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const stat = read(`/proc/${name}/stat`);
    if (!stat) continue;
    // The command name (field 2) may hold spaces and parentheses; the fields after it do not.
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    map.set(Number(name), Number(fields[1]));
  }
  return map;
}

function executable(pid) {
  try {
    return readlinkSync(`/proc/${pid}/exe`);
  } catch {
    return null;
  }
}

// The running program started by `parentPid` (WebKitWebDriver starts it), or null.
export function findProgram(parentPid, programFile) {
  for (const [pid, ppid] of parents()) {
    if (ppid === parentPid && executable(pid) === programFile) return pid;
  }
  return null;
}

// Which kind of process: the program, a web content process, the network process, or other.
function kindOf(pid, rootPid) {
  if (pid === rootPid) return 'program';
  const argv0 = (read(`/proc/${pid}/cmdline`) ?? '').split('\0')[0];
  const name = basename(executable(pid) ?? argv0);
  if (name.startsWith('WebKitWebProcess')) return 'web';
  if (name.startsWith('WebKitNetworkProcess')) return 'network';
  return 'other';
}

// PSS and the private part of it (pages mapped by this process alone), in kB.
function rollup(pid) {
  const text = read(`/proc/${pid}/smaps_rollup`);
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(text)?.[1] ?? NaN);
  const pss = text ? field('Pss') : NaN;
  if (!Number.isFinite(pss)) return null;
  return { pss, private: field('Private_Clean') + field('Private_Dirty') };
}

// One sample: PSS in kB of the whole tree below `rootPid` and per kind, with the number of processes,
// and the tree's private memory. Another program mapping the same libraries (any WebKit process on
// the machine) lowers this tree's PSS while it runs; the private part does not move with it.
export function sampleTree(rootPid) {
  const map = parents();
  const tree = [rootPid];
  for (let i = 0; i < tree.length; i++) {
    for (const [pid, ppid] of map) if (ppid === tree[i]) tree.push(pid);
  }
  const byKind = { program: 0, web: 0, network: 0, other: 0 };
  const count = { program: 0, web: 0, network: 0, other: 0 };
  let total = 0;
  let privateKb = 0;
  for (const pid of tree) {
    const kb = rollup(pid);
    if (kb === null) continue;
    const kind = kindOf(pid, rootPid);
    byKind[kind] += kb.pss;
    count[kind] += 1;
    total += kb.pss;
    privateKb += kb.private;
  }
  return { totalKb: total, privateKb, byKind, count };
}

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

const mb = (kb) => (kb / 1024).toFixed(1);

const clock = (seconds) => `${Math.floor(seconds / 60)}:${String(Math.round(seconds % 60)).padStart(2, '0')}`;

// The samples as a markdown table: every sample in a short run, one a minute in a long one.
export function memoryTable(samples, { perMinute }) {
  const rows = perMinute
    ? samples.filter(
        (s, i) => i === samples.length - 1 || Math.floor(s.atS / 60) !== Math.floor(samples[i + 1].atS / 60),
      )
    : samples;
  const lines = [
    '| time (m:ss) | total PSS (MB) | program | web | network | other | private (MB) |',
    '|---:|---:|---:|---:|---:|---:|---:|',
  ];
  for (const s of rows) {
    const k = s.byKind;
    const n = s.count;
    lines.push(
      `| ${clock(s.atS)} | ${mb(s.totalKb)} | ${mb(k.program)} | ${mb(k.web)} (${n.web}) | ${mb(k.network)} (${n.network}) | ${mb(k.other)} (${n.other}) | ${mb(s.privateKb)} |`,
    );
  }
  return lines;
}

// Growth after warm-up: the median of the first `window` samples after it against the median of the
// last `window`. The bound is the larger of `percent` of the first median and `absoluteMb`, so that
// a small tree is not judged on a few megabytes of noise.
export function growthVerdict(
  samples,
  { warmupS, window, percent, absoluteMb, key = 'totalKb', what = 'memory growth' },
) {
  const after = samples.filter((s) => s.atS >= warmupS);
  if (after.length < 2)
    return { ok: null, text: `${what}: too few samples after the ${clock(warmupS)} warm-up to judge` };
  const n = Math.max(1, Math.min(window, Math.floor(after.length / 2)));
  const first = median(after.slice(0, n).map((s) => s[key]));
  const last = median(after.slice(-n).map((s) => s[key]));
  const growthKb = last - first;
  const boundKb = Math.max((first * percent) / 100, absoluteMb * 1024);
  const ok = growthKb <= boundKb;
  const pct = first > 0 ? ((growthKb / first) * 100).toFixed(1) : '-';
  return {
    ok,
    firstKb: first,
    lastKb: last,
    growthKb,
    boundKb,
    text:
      `${what} after the ${clock(warmupS)} warm-up: median of the first ${n} samples ${mb(first)} MB → median of the last ${n} ` +
      `${mb(last)} MB: ${growthKb >= 0 ? '+' : ''}${mb(growthKb)} MB (${pct} %); bound ${mb(boundKb)} MB ` +
      `(the larger of ${percent} % and ${absoluteMb} MB): ${ok ? 'within' : 'EXCEEDED'}`,
  };
}
