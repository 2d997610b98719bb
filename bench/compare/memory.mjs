// Memory of a process tree, from /proc/<pid>/smaps_rollup of a process and every descendant: the
// proportional set size (PSS: private pages whole, shared pages divided among the processes that
// map them, so that libraries shared inside the tree are counted once) and the private memory
// (USS: pages that one process alone maps). PSS falls while another program maps the same
// libraries (any other WebKit or Chromium on the machine); USS does not move with it.
import { readFileSync, readdirSync } from 'node:fs';
import { basename } from 'node:path';

function parentOf(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
    // The command name may hold spaces and parentheses; the fields after its last ")" do not.
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
  } catch {
    return null;
  }
}

export function descendants(root) {
  const children = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const parent = parentOf(name);
    if (parent === null) continue;
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(Number(name));
  }
  const out = [root];
  for (let i = 0; i < out.length && out.length < 10_000; i++) out.push(...(children.get(out[i]) ?? []));
  return out;
}

function rollupKb(pid) {
  let text = '';
  try {
    text = readFileSync(`/proc/${pid}/smaps_rollup`, 'latin1');
  } catch {
    return { pss: 0, uss: 0 }; // ended meanwhile
  }
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(text)?.[1] ?? 0);
  return { pss: field('Pss'), uss: field('Private_Clean') + field('Private_Dirty') };
}

export function commandLine(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'latin1').split('\0').filter(Boolean);
  } catch {
    return [];
  }
}

// The program's processes: its own (the window, the page's shell side), WebKit's web and network
// processes, and any helper (the sandbox's launcher) as "other".
export function programKind(pid, root) {
  if (pid === root) return 'UI';
  const name = basename(commandLine(pid)[0] ?? '');
  if (name === 'WebKitWebProcess') return 'web';
  if (name === 'WebKitNetworkProcess') return 'network';
  if (name === 'WebKitGPUProcess') return 'gpu';
  return 'other';
}

// Chromium's processes by their --type: the browser has none. (Chromium rewrites its helpers'
// command lines into one string, so the flag is looked for in the whole text.)
export function chromiumKind(pid) {
  const type = /(?:^| )--type=(\S+)/.exec(commandLine(pid).join(' '))?.[1];
  if (!type) return 'browser';
  if (type === 'gpu-process') return 'gpu';
  if (type === 'renderer' || type === 'utility' || type === 'zygote') return type;
  return 'other';
}

// PSS in KiB of `root` and its descendants: the sum, each kind's sum, how many processes; and the
// same for USS (`uss`, `ussByKind`).
export function treePss(root, kindOf) {
  const byKind = {};
  const ussByKind = {};
  let total = 0;
  let uss = 0;
  const pids = descendants(root);
  for (const pid of pids) {
    const kb = rollupKb(pid);
    const kind = kindOf(pid, root);
    byKind[kind] = (byKind[kind] ?? 0) + kb.pss;
    ussByKind[kind] = (ussByKind[kind] ?? 0) + kb.uss;
    total += kb.pss;
    uss += kb.uss;
  }
  return { total, byKind, uss, ussByKind, processes: pids.length };
}
