// Boundaries the page keeps: only the bridge module touches the shell's globals, so that no
// screen depends on how the shell is reached; and the folders form layers that import one way.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { describe, expect, it } from 'vitest';

const srcDir = join(process.cwd(), 'src');

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.(ts|tsx)$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

describe('module boundaries', () => {
  it('only the bridge (and its test stand-in) touches the shell globals', () => {
    const touching = sources(srcDir)
      .filter((file) => /__velmora\b|webkit\.messageHandlers/.test(readFileSync(file, 'utf8')))
      .map((file) => relative(srcDir, file))
      .sort();
    expect(touching).toEqual(['shell/bridge.ts', 'shell/fakeShell.ts']);
  });

  it('nothing but the token vault reads or writes the token map', () => {
    const touching = sources(srcDir)
      .filter((file) => /\bsecret(Get|Set)\(/.test(readFileSync(file, 'utf8')))
      .map((file) => relative(srcDir, file))
      .sort();
    expect(touching).toEqual(['session/tokenVault.ts', 'shell/bridge.ts']);
  });
});

// The page's layers, lowest first. A module imports only from folders in lower layers: never from
// a higher one, nor from another folder of its own layer. A file at the top of src counts as its
// own folder. Tests may import anything.
const LAYERS: readonly (readonly string[])[] = [
  // The way to the native shell, and the styles (no imports of their own).
  ['shell', 'styles'],
  // Config, locale, storage, navigation and routes, the folder and title rules.
  ['core'],
  // Generic interface pieces: icons, dialogs' focus, formatting, form fields, settings blocks.
  ['ui'],
  // The accounts, their tokens and what each feature keeps per account.
  ['session'],
  // The page's side of the native watcher: unread counts, its configuration and preferences.
  ['watcher'],
  // The service client: requests, the cache, errors, the api.
  ['api'],
  // Reading a message, then the outbox (with the unsent journal), then compose, which sends
  // through the outbox and quotes what reading shows.
  ['reading'],
  ['outbox'],
  ['compose'],
  // Features and screens that stand on those.
  ['notifications', 'updates', 'background', 'login'],
  ['about'],
  ['chrome'],
  ['list', 'sidebar'],
  ['cleanup', 'help', 'settings'],
  // The mail screen, which holds the others, then the root that wires the page together.
  ['mail'],
  ['root'],
  ['boot'],
  ['main', 'global', 'test-setup', 'testing'],
];

const layerOf = new Map(LAYERS.flatMap((folders, layer) => folders.map((folder) => [folder, layer] as const)));

// A file at the top of src is named without its extension, as imports name it.
function folderOf(path: string): string {
  const parts = relative(srcDir, path).split(sep);
  return parts.length === 1 ? (parts[0] ?? '').replace(/(\.d)?\.tsx?$/, '') : (parts[0] ?? '');
}

// Relative specifiers of static, side-effect, re-export and dynamic imports.
function importsOf(source: string): string[] {
  const pattern = /(?:\bfrom\s*|\bimport\s*\(?\s*)['"](\.{1,2}\/[^'"]+)['"]/g;
  return [...source.matchAll(pattern)].map((match) => match[1] ?? '');
}

describe('layers', () => {
  it('reads every kind of relative import', () => {
    const source = [
      `import { a } from './a';`,
      `import type { B } from '../b/b';`,
      `export { c } from "./c";`,
      `import './d.css';`,
      `const E = lazy(() => import('../e/E'));`,
      `import { f } from 'react';`,
    ].join('\n');
    expect(importsOf(source)).toEqual(['./a', '../b/b', './c', './d.css', '../e/E']);
  });

  it('names every folder of the page in the table', () => {
    const folders = [...new Set(sources(srcDir).map(folderOf))];
    expect(folders.filter((folder) => !layerOf.has(folder))).toEqual([]);
  });

  it('imports only from lower layers', () => {
    const upward = sources(srcDir).flatMap((file) => {
      const from = folderOf(file);
      return importsOf(readFileSync(file, 'utf8')).flatMap((specifier) => {
        const target = resolve(dirname(file), specifier);
        if (relative(srcDir, target).startsWith('..')) return [];
        const to = folderOf(target);
        if (to === from) return [];
        const ok = (layerOf.get(to) ?? Infinity) < (layerOf.get(from) ?? -Infinity);
        return ok ? [] : [`${relative(srcDir, file)} -> ${specifier}`];
      });
    });
    expect(upward).toEqual([]);
  });
});
