// Finds the translation keys the page's sources pass to translate() or mark with tk(), as
// literals. A key built at run time is invisible here, so sources pass literals or mark them.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';

const CALL = /\b(?:translate|tk)\(\s*(['"])((?:\\.|(?!\1)[^\\])*)\1/g;

function unescape(text: string): string {
  return text.replace(/\\(u\{[0-9a-fA-F]+\}|u[0-9a-fA-F]{4}|x[0-9a-fA-F]{2}|.)/g, (_, code: string) => {
    if (code.startsWith('u{')) return String.fromCodePoint(parseInt(code.slice(2, -1), 16));
    if (code.startsWith('u') && code.length === 5) return String.fromCharCode(parseInt(code.slice(1), 16));
    if (code.startsWith('x') && code.length === 3) return String.fromCharCode(parseInt(code.slice(1), 16));
    return ({ n: '\n', t: '\t', r: '\r' } as Record<string, string>)[code] ?? code;
  });
}

export interface FoundKey {
  key: string;
  file: string;
}

export function keysInSource(text: string): string[] {
  return [...text.matchAll(CALL)].map((m) => unescape(m[2] ?? ''));
}

function sourceFiles(dir: string): string[] {
  const out: string[] = [];
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) out.push(...sourceFiles(path));
    else if (/\.(ts|tsx)$/.test(name) && !/\.test\.(ts|tsx)$/.test(name) && !name.startsWith('fake')) out.push(path);
  }
  return out;
}

export function translationKeys(srcDir: string): FoundKey[] {
  const found: FoundKey[] = [];
  for (const file of sourceFiles(srcDir)) {
    for (const key of keysInSource(readFileSync(file, 'utf8'))) found.push({ key, file: relative(srcDir, file) });
  }
  return found;
}

export function placeholdersOf(text: string): string[] {
  return [...new Set([...text.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((m) => m[1] ?? ''))].sort();
}
