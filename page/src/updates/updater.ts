// The page's side of the shell's updater: one check, one download-and-install with its progress,
// then a restart into the new version. The page knows its own version; it never asks the shell.
import { optionalConfigValue } from '../core/config';
import { tk, translate } from '../core/locale';
import { describeError } from '../api/errors';
import { invoke, listen } from '../shell/bridge';
// The one place the version is kept; the native build reads the same field.
import { version } from '../../package.json';

export const PAGE_VERSION: string = version;

export const UPDATE_INSTALL_FALLBACK = tk('Could not install the update. Try again from Settings → Advanced.');

// Named in the card's description when the deployment does not say where it looks.
const DEFAULT_UPDATE_HOST = 'releases.velmora.dev';

export interface UpdateOffer {
  available: true;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string;
  rawJson: unknown;
  // The shell's handle of the held offer.
  rid: number;
  // Whether this copy can install it; when not (the package manager installed it, say), the
  // shell's text that says why and what to do instead.
  canInstall: boolean;
  cannotInstall: string | null;
}

export type UpdateCheck =
  { status: 'available'; offer: UpdateOffer } | { status: 'up-to-date' } | { status: 'error'; message: string };

// What the shell reports while it downloads, on the call's own channel.
export type DownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

export const commands = {
  check: 'plugin:updater|check',
  downloadAndInstall: 'plugin:updater|download_and_install',
  restart: 'plugin:process|restart',
} as const;

export function updateHost(): string {
  const endpoint = optionalConfigValue('updateEndpoint');
  try {
    return endpoint ? new URL(endpoint).hostname || DEFAULT_UPDATE_HOST : DEFAULT_UPDATE_HOST;
  } catch {
    return DEFAULT_UPDATE_HOST;
  }
}

function offerOf(answer: unknown): UpdateOffer | null {
  if (answer === null || typeof answer !== 'object') return null;
  const a = answer as Record<string, unknown>;
  if (a.available !== true || typeof a.version !== 'string' || typeof a.rid !== 'number') return null;
  return {
    available: true,
    currentVersion: typeof a.currentVersion === 'string' ? a.currentVersion : PAGE_VERSION,
    version: a.version,
    date: typeof a.date === 'string' ? a.date : null,
    body: typeof a.body === 'string' ? a.body : '',
    rawJson: a.rawJson ?? null,
    rid: a.rid,
    canInstall: a.canInstall !== false,
    cannotInstall: a.canInstall === false && typeof a.cannotInstall === 'string' ? a.cannotInstall : null,
  };
}

// Never throws: a failure is the "error" result with the failure's own text.
export async function checkForUpdate(): Promise<UpdateCheck> {
  try {
    const offer = offerOf(await invoke(commands.check, {}));
    return offer ? { status: 'available', offer } : { status: 'up-to-date' };
  } catch (error) {
    return { status: 'error', message: error instanceof Error ? error.message : String(error) };
  }
}

let lastChannel = 0;

// Downloads and installs the offer in one step, reporting the download on a channel of its own,
// then restarts into the new version. Failures reach the caller; nothing is installed then.
export async function installUpdate(offer: UpdateOffer, onEvent?: (event: DownloadEvent) => void): Promise<void> {
  lastChannel += 1;
  const channel = lastChannel;
  const stop = listen<DownloadEvent>(`velmora://channel/${channel}`, (event) => onEvent?.(event));
  try {
    await invoke(commands.downloadAndInstall, { rid: offer.rid, onEvent: channel });
  } finally {
    stop();
  }
  await invoke(commands.restart, {});
}

// The updater's failures carry values (a status, a version, a path); each is shown translated
// with its values in place. Anything else is the page's usual error text.
const ANY = '([\\s\\S]*?)';
const UPDATER_TEXTS: readonly string[] = [
  tk('The update server could not be reached: {detail}'),
  tk('The update server answered with status {status}'),
  tk("The update server's answer is not a valid release manifest: {detail}"),
  tk('The update server has no update for this system ({target})'),
  tk('The update server offers version {version}, older than the installed {current}; it is not installed'),
  tk(
    'The update server offers version {version}, which is not newer than the installed {current}; it is not installed',
  ),
  tk('The update server offers version {version}, but its signature is for version {signed}; it is not installed'),
  tk('The update server offers a release for another system ({target}); it is not installed'),
  tk('The update server offers version {version}, older than version {newest} it offered before; it is not installed'),
  tk('There is no update {rid}; check for updates again'),
  tk(
    'Version {version} is available, but {path} cannot be replaced by this user (it was installed for the whole system, for example by the package manager). Update it the way it was installed.',
  ),
  tk(
    '{path} cannot be replaced by this user (it was installed for the whole system, for example by the package manager). Update it the way it was installed.',
  ),
  tk(
    'Other users of this computer can change {folder}, so updates are not installed there. Move the program to a folder only you can change.',
  ),
  tk("The update's archive is not on the update server: {url}"),
  tk('The update could not be downloaded: {detail}'),
  tk('The update was not installed: its signature is not valid ({detail})'),
  tk('The update was not installed: it is not a program for this computer ({detail})'),
  tk('The update could not be installed: {detail}'),
];

// Texts without values, translated whole like any other failure; marked for the tables.
export const UPDATER_PLAIN_TEXTS = [
  tk('The update is already being downloaded or installed'),
  tk('The update has not been downloaded yet'),
  tk("The update server's answer is too large; it is not read"),
  tk('The update is larger than this program accepts; it is not downloaded'),
  tk('Updates are off in this development build.'),
  tk('Updates are not available for this system.'),
  tk('This copy was installed by the package manager. Update it the way it was installed.'),
  tk("This program's own file cannot be found, so it cannot update itself."),
] as const;

const MATCHERS = UPDATER_TEXTS.map((key) => {
  const names: string[] = [];
  const source = key
    .split(/(\{[a-z]+\})/)
    .map((part) => {
      const name = /^\{([a-z]+)\}$/.exec(part)?.[1];
      if (name) {
        names.push(name);
        return ANY;
      }
      return part.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
    })
    .join('');
  return { key, names, pattern: new RegExp(`^${source}$`) };
});

export function describeUpdateError(error: unknown, fallback?: string): string {
  const text = error instanceof Error ? error.message : typeof error === 'string' ? error : null;
  if (text !== null) {
    for (const { key, names, pattern } of MATCHERS) {
      const match = pattern.exec(text.trim());
      if (!match) continue;
      const values: Record<string, string> = {};
      names.forEach((name, i) => (values[name] = match[i + 1] ?? ''));
      return translate(key, values);
    }
  }
  return fallback === undefined ? describeError(error) : describeError(error, fallback);
}
