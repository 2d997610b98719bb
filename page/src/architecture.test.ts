// Boundaries the page keeps: only the bridge module touches the shell's globals, so that no
// screen depends on how the shell is reached.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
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
