// One registry, two languages: the program's commands and events, and the facilities the page may
// call, are declared once on the native side (src/commands/registry.h, src/facilities/registry.h).
// Every name the page uses, and every name the shell's own page script uses, must be declared
// there, and a facility must be granted to the page.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { describe, expect, it } from 'vitest';
import { commandNames, shellEvents, windowOperations } from './bridge';

const repo = join(process.cwd(), '..');
const srcDir = join(process.cwd(), 'src');
const read = (path: string) => readFileSync(join(repo, path), 'utf8');

// The text between `start` and the first `end` after it.
function section(text: string, start: string, end: string): string {
  const from = text.indexOf(start);
  if (from < 0) throw new Error(`no "${start}" in the registry`);
  const to = text.indexOf(end, from + start.length);
  return text.slice(from + start.length, to < 0 ? undefined : to);
}

// The commands (kCommands) and events (events::kAll) of src/commands/registry.h, by name.
function nativeCommandsAndEvents(): { commands: string[]; events: string[] } {
  const text = read('src/commands/registry.h');
  const constants = new Map<string, string>();
  for (const m of text.matchAll(/constexpr\s+std::string_view\s+(k\w+)\s*=\s*"([^"]*)"/g)) {
    constants.set(m[1] ?? '', m[2] ?? '');
  }
  const valueOf = (identifier: string) => {
    const value = constants.get(identifier);
    if (value === undefined) throw new Error(`${identifier} is not declared in the registry`);
    return value;
  };
  const commands = [...section(text, 'kCommands{{', '}};').matchAll(/\{\s*(k\w+)\s*,/g)].map((m) => valueOf(m[1]!));
  const events = [...section(text, 'kAll{', '};').matchAll(/\b(k\w+)\b/g)].map((m) => valueOf(m[1]!));
  return { commands, events };
}

// src/facilities/registry.h: every facility operation and whether the page may call it.
function nativeFacilities(): Map<string, boolean> {
  const out = new Map<string, boolean>();
  for (const m of read('src/facilities/registry.h').matchAll(/\{\s*"(plugin:[^"]+)"\s*,\s*(true|false)\s*\}/g)) {
    out.set(m[1] ?? '', m[2] === 'true');
  }
  return out;
}

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.(ts|tsx)$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

const FACILITY_LITERAL = /(['"`])(plugin:[a-z_]+\|[a-z_]+)\1/g;

// The facility names the page's sources call, with the one name built at run time expanded.
function pageFacilities(): string[] {
  const names = new Set<string>();
  for (const file of sources(srcDir)) {
    const text = readFileSync(file, 'utf8');
    for (const m of text.matchAll(FACILITY_LITERAL)) names.add(m[2] ?? '');
    // A name built at run time would escape the scan; the window operations are the only one.
    const built = [...text.matchAll(/`plugin:[^`]*\$\{[^`]*`/g)].map((m) => m[0]);
    const allowed = relative(srcDir, file) === 'shell/bridge.ts' ? ['`plugin:window|${operation}`'] : [];
    expect(built, relative(srcDir, file)).toEqual(allowed);
  }
  for (const operation of windowOperations) names.add(`plugin:window|${operation}`);
  return [...names].sort();
}

function shellScriptFacilities(): string[] {
  const text = read('src/platform/gtk/bridge.js');
  return [...new Set([...text.matchAll(FACILITY_LITERAL)].map((m) => m[2] ?? ''))].sort();
}

describe('the names the page shares with the program', () => {
  const native = nativeCommandsAndEvents();

  it('reads the registries (a guard against a scan that finds nothing)', () => {
    expect(native.commands).toContain('watcher_configure');
    expect(native.events).toContain('velmora://folders');
    expect(nativeFacilities().get('plugin:http|fetch')).toBe(true);
    expect(pageFacilities()).toContain('plugin:opener|open_url');
    expect(shellScriptFacilities()).toContain('plugin:http|fetch');
  });

  it("the page's commands and events are exactly the registry's", () => {
    expect(Object.values(commandNames).sort()).toEqual([...native.commands].sort());
    expect(Object.values(shellEvents).sort()).toEqual([...native.events].sort());
  });

  it.each([
    ['the page', pageFacilities],
    ["the shell's page script", shellScriptFacilities],
  ])('every facility %s calls is declared and granted to the page', (_who, used) => {
    const facilities = nativeFacilities();
    const undeclared = used().filter((name) => !facilities.has(name));
    const refused = used().filter((name) => facilities.get(name) === false);
    expect(undeclared).toEqual([]);
    expect(refused).toEqual([]);
  });
});
