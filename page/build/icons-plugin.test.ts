// The packed icons: one list (config/packed-files.txt) decides which icons the build emits, and a
// listed name without a source fails the build.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { build } from 'vite';
import { afterEach, describe, expect, it } from 'vitest';
import {
  HEROICON_MAPPINGS,
  defaultIconSources,
  iconFile,
  listedIconNames,
  packedIcons,
  resolveIcons,
  type IconSources,
} from './icons-plugin';

const real = defaultIconSources();
const temporary: string[] = [];

afterEach(() => {
  for (const dir of temporary.splice(0)) rmSync(dir, { recursive: true, force: true });
});

// A page with its own list and drawings, beside the real icon set.
function fixture(list: string[], drawings: Record<string, string> = {}): IconSources & { root: string } {
  const root = mkdtempSync(join(tmpdir(), 'velmora-icons-'));
  temporary.push(root);
  const originalsDir = join(root, 'public', 'img', 'icons');
  mkdirSync(originalsDir, { recursive: true });
  for (const [name, text] of Object.entries(drawings)) writeFileSync(join(originalsDir, `${name}.svg`), text);
  writeFileSync(join(root, 'packed-files.txt'), list.join('\n'));
  writeFileSync(join(root, 'index.html'), '<!doctype html><html><body></body></html>');
  return { root, listFile: join(root, 'packed-files.txt'), heroiconsDir: real.heroiconsDir, originalsDir };
}

const DRAWING = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M3 3h18"/></svg>';

describe('the icon list', () => {
  it('takes the /img/icons/ lines in order, once each, and skips comments and other files', () => {
    const text = [
      '# /img/icons/commented.svg',
      '/index.html',
      '/img/icons/inbox.svg',
      '/img/senders/apple.webp',
      '  /img/icons/star-solid.svg  ',
      '/img/icons/inbox.svg',
      '/img/icons.svg',
    ].join('\n');
    expect(listedIconNames(text)).toEqual(['inbox', 'star-solid']);
  });

  it.each(['/img/icons/../secret.svg', '/img/icons/sub/inbox.svg', '/img/icons/Inbox.svg', '/img/icons/.svg'])(
    'refuses %s',
    (line) => {
      expect(() => listedIconNames(line)).toThrow('is not an icon name');
    },
  );

  it('has a source for every icon the program packs, our drawings first', () => {
    const names = listedIconNames(readFileSync(real.listFile, 'utf8'));
    const { icons } = resolveIcons(names, real);
    expect([...icons.keys()]).toEqual(names);
    for (const name of ['android', 'ios', 'macos', 'windows', 'spinner', 'exclamation-triangle']) {
      expect(icons.get(name)?.kind, name).toBe('original');
    }
    expect(icons.get('star-solid')).toMatchObject({ kind: 'heroicons', icon: '24/solid/star' });
    expect(icons.get('inbox')).toMatchObject({ kind: 'heroicons', icon: '24/outline/inbox' });
  });

  it('maps only to icons the set has', () => {
    for (const icon of Object.values(HEROICON_MAPPINGS)) {
      expect(existsSync(join(real.heroiconsDir, `${icon}.svg`)), icon).toBe(true);
    }
  });

  it('names every icon without a source in one error', () => {
    const page = fixture(['/img/icons/inbox.svg', '/img/icons/no-such-icon.svg', '/img/icons/nor-this.svg']);
    expect(() => resolveIcons(listedIconNames(readFileSync(page.listFile, 'utf8')), page)).toThrow(
      /no source for \/img\/icons\/no-such-icon\.svg, \/img\/icons\/nor-this\.svg \(listed in config\/packed-files\.txt\)/,
    );
  });

  it('keeps the viewBox and names the set in what it serves, and refuses a drawing without a viewBox', () => {
    const page = fixture([], { flat: '<svg xmlns="http://www.w3.org/2000/svg"><path d="M0 0h1"/></svg>' });
    const { icons, heroiconsVersion } = resolveIcons(['check', 'flat'], page);
    const check = iconFile('check', icons.get('check')!, heroiconsVersion);
    expect(check).toMatch(/^<!-- check: heroicons \d+\.\d+\.\d+ 24\/outline\/check, MIT License/);
    expect(check).toContain('viewBox="0 0 24 24"');
    expect(() => iconFile('flat', icons.get('flat')!, heroiconsVersion)).toThrow('has no viewBox');
  });
});

describe('the build', () => {
  async function buildPage(page: IconSources & { root: string }) {
    const outDir = join(page.root, 'dist');
    await build({
      root: page.root,
      configFile: false,
      logLevel: 'silent',
      publicDir: join(page.root, 'public'),
      plugins: [packedIcons(page)],
      build: { outDir, emptyOutDir: true },
    });
    return outDir;
  }

  it('emits the listed icons of the set and keeps our own drawing of a name the set also has', async () => {
    const page = fixture(['/img/icons/check.svg', '/img/icons/star-solid.svg', '/img/icons/inbox.svg'], {
      inbox: DRAWING,
    });
    const outDir = await buildPage(page);
    const icon = (name: string) => readFileSync(join(outDir, 'img', 'icons', `${name}.svg`), 'utf8');
    expect(icon('check')).toContain('heroicons');
    expect(icon('star-solid')).toContain('fill="currentColor"');
    expect(icon('inbox')).toBe(DRAWING);
    expect(existsSync(join(outDir, 'img', 'icons', 'x-mark.svg'))).toBe(false);
  });

  it('fails when a listed icon has no source', async () => {
    const page = fixture(['/img/icons/check.svg', '/img/icons/no-such-icon.svg']);
    await expect(buildPage(page)).rejects.toThrow('no source for /img/icons/no-such-icon.svg');
  });
});
