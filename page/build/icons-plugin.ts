// The page's icons (/img/icons/{name}.svg, drawn as CSS masks by ui/Icon.tsx) come from one list,
// the /img/icons/ lines of config/packed-files.txt. Each listed name is, in this order: our own
// drawing in public/img/icons/ (Vite copies those as they are), a mapping below to the nearest icon
// of the heroicons set, or the heroicons outline icon of the same name. The build fails when a
// listed name is none of these, so a screen cannot ask for an icon the program does not pack.
import { existsSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Plugin } from 'vite';

const pageDir = join(dirname(fileURLToPath(import.meta.url)), '..');
const ICON_PREFIX = '/img/icons/';
const ICON_NAME = /^[a-z0-9]+(?:-[a-z0-9]+)*$/;

// Names of ours whose heroicons counterpart is named differently or lives in another style.
export const HEROICON_MAPPINGS: Readonly<Record<string, string>> = {
  'list-numbered': '24/outline/numbered-list',
  'star-solid': '24/solid/star',
  'chat-bubble': '24/outline/chat-bubble-left',
  'chat-bubble-oval': '24/outline/chat-bubble-oval-left',
  'bars-align-left': '24/outline/bars-3-bottom-left',
  // The set has no centred lines; its three equal bars are the symmetric one.
  'bars-align-center': '24/outline/bars-3',
};

export interface IconSources {
  listFile: string;
  heroiconsDir: string;
  originalsDir: string;
}

export function defaultIconSources(): IconSources {
  const require = createRequire(import.meta.url);
  return {
    listFile: join(pageDir, '..', 'config', 'packed-files.txt'),
    heroiconsDir: dirname(require.resolve('heroicons/package.json')),
    originalsDir: join(pageDir, 'public', 'img', 'icons'),
  };
}

// The icon names of a packed-files list, in its order: lines "/img/icons/{name}.svg"; comments
// ("#") and other files are skipped.
export function listedIconNames(listText: string): string[] {
  const names: string[] = [];
  for (const raw of listText.split('\n')) {
    const line = raw.trim();
    if (!line.startsWith(ICON_PREFIX) || !line.endsWith('.svg')) continue;
    const name = line.slice(ICON_PREFIX.length, -'.svg'.length);
    if (!ICON_NAME.test(name)) throw new Error(`packed icons: "${line}" is not an icon name of lower-case words`);
    if (!names.includes(name)) names.push(name);
  }
  return names;
}

export type IconSource = { kind: 'original'; file: string } | { kind: 'heroicons'; file: string; icon: string };

export interface ResolvedIcons {
  icons: Map<string, IconSource>;
  heroiconsVersion: string;
}

// Where each listed icon comes from; throws one error naming every icon that has no source.
export function resolveIcons(names: readonly string[], sources: IconSources): ResolvedIcons {
  const icons = new Map<string, IconSource>();
  const missing: string[] = [];
  for (const name of names) {
    const original = join(sources.originalsDir, `${name}.svg`);
    const icon = HEROICON_MAPPINGS[name] ?? `24/outline/${name}`;
    const heroicon = join(sources.heroiconsDir, `${icon}.svg`);
    if (existsSync(original)) icons.set(name, { kind: 'original', file: original });
    else if (existsSync(heroicon)) icons.set(name, { kind: 'heroicons', file: heroicon, icon });
    else missing.push(name);
  }
  if (missing.length > 0) {
    throw new Error(
      `packed icons: no source for ${missing.map((n) => `${ICON_PREFIX}${n}.svg`).join(', ')} ` +
        `(listed in config/packed-files.txt): not a heroicons 24/outline icon, not mapped in ` +
        `page/build/icons-plugin.ts and not drawn in page/public/img/icons/`,
    );
  }
  const manifest = JSON.parse(readFileSync(join(sources.heroiconsDir, 'package.json'), 'utf8')) as {
    version?: string;
  };
  return { icons, heroiconsVersion: manifest.version ?? 'unknown' };
}

// The file as served: the icon set's SVG with a line naming where it comes from (its licence asks
// that the notice travel with copies). Every icon must keep its viewBox, or the mask loses its scale.
export function iconFile(name: string, source: IconSource, heroiconsVersion: string): string {
  const text = readFileSync(source.file, 'utf8');
  if (!/<svg\b[^>]*\bviewBox=/.test(text)) throw new Error(`packed icons: ${source.file} has no viewBox`);
  if (source.kind === 'original') return text;
  return `<!-- ${name}: heroicons ${heroiconsVersion} ${source.icon}, MIT License, Copyright (c) Tailwind Labs, Inc. -->\n${text}`;
}

export function packedIcons(sources: IconSources = defaultIconSources()): Plugin {
  let resolved: ResolvedIcons | null = null;
  const resolve = (): ResolvedIcons => resolveIcons(listedIconNames(readFileSync(sources.listFile, 'utf8')), sources);
  return {
    name: 'velmora-packed-icons',
    buildStart() {
      try {
        resolved = resolve();
        for (const [name, source] of resolved.icons) iconFile(name, source, resolved.heroiconsVersion);
        this.addWatchFile(sources.listFile);
      } catch (err) {
        this.error((err as Error).message);
      }
    },
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const path = (req.url ?? '').split('?')[0] ?? '';
        if (!path.startsWith(ICON_PREFIX) || !path.endsWith('.svg')) return next();
        const name = path.slice(ICON_PREFIX.length, -'.svg'.length);
        try {
          // Read again for every request, so an edit of the list shows without a restart.
          const current = resolve();
          const source = current.icons.get(name);
          // Our own drawings are served from public/ by Vite itself.
          if (!source || source.kind !== 'heroicons') return next();
          res.setHeader('Content-Type', 'image/svg+xml');
          res.end(iconFile(name, source, current.heroiconsVersion));
        } catch (err) {
          next(err);
        }
      });
    },
    generateBundle() {
      if (!resolved) return;
      for (const [name, source] of resolved.icons) {
        if (source.kind !== 'heroicons') continue;
        this.emitFile({
          type: 'asset',
          fileName: `img/icons/${name}.svg`,
          source: iconFile(name, source, resolved.heroiconsVersion),
        });
      }
    },
  };
}
