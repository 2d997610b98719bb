// Memory of a process tree: the proportional set size (PSS: private pages whole, shared pages
// divided among the processes that map them) of a process and every descendant, from
// /proc/<pid>/smaps_rollup, so that libraries shared inside the tree are counted once.
import { readFileSync, readdirSync } from "node:fs";
import { basename } from "node:path";

function parentOf(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "latin1");
    // The command name may hold spaces and parentheses; the fields after its last ")" do not.
    return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
  } catch {
    return null;
  }
}

export function descendants(root) {
  const children = new Map();
  for (const name of readdirSync("/proc")) {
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

function pssKb(pid) {
  try {
    const match = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "latin1"));
    return match ? Number(match[1]) : 0;
  } catch {
    return 0; // ended meanwhile
  }
}

export function commandLine(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, "latin1").split("\0").filter(Boolean);
  } catch {
    return [];
  }
}

// The program's processes: its own (the window, the page's shell side), WebKit's web and network
// processes, and any helper (the sandbox's launcher) as "other".
export function programKind(pid, root) {
  if (pid === root) return "UI";
  const name = basename(commandLine(pid)[0] ?? "");
  if (name === "WebKitWebProcess") return "web";
  if (name === "WebKitNetworkProcess") return "network";
  if (name === "WebKitGPUProcess") return "gpu";
  return "other";
}

// Chromium's processes by their --type: the browser has none. (Chromium rewrites its helpers'
// command lines into one string, so the flag is looked for in the whole text.)
export function chromiumKind(pid) {
  const type = /(?:^| )--type=(\S+)/.exec(commandLine(pid).join(" "))?.[1];
  if (!type) return "browser";
  if (type === "gpu-process") return "gpu";
  if (type === "renderer" || type === "utility" || type === "zygote") return type;
  return "other";
}

// PSS in KiB of `root` and its descendants: the sum, each kind's sum, how many processes.
export function treePss(root, kindOf) {
  const byKind = {};
  let total = 0;
  const pids = descendants(root);
  for (const pid of pids) {
    const kb = pssKb(pid);
    const kind = kindOf(pid, root);
    byKind[kind] = (byKind[kind] ?? 0) + kb;
    total += kb;
  }
  return { total, byKind, processes: pids.length };
}
