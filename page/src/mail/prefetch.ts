// Reading on: once a message is open, the ones beside it in the list (the next first, then the one
// before) are fetched in the background while the page is idle, one at a time, so that opening
// them shows their bodies from the cache at once. What is cached already is not fetched again, and
// a newer open replaces what an older one still had waiting.
import type { MessageSummary } from '../../../types/dedi';
import { isAbortError } from '../api/request';
import { Latest } from '../core/latest';
import { rowFolder } from './listRules';

export interface PrefetchApi {
  peekCachedMessage(uid: number, folder: string): unknown;
  // Fetches the message and keeps its body in the cache.
  getMessage(uid: number, folder: string): Promise<unknown>;
}

export interface Wanted {
  uid: number;
  folder: string;
}

// How long an idle moment may be waited for before the next fetch goes anyway.
export const PREFETCH_IDLE_TIMEOUT_MS = 2000;

// The rows beside the open one, the next first: the order a reader goes down the list.
export function neighboursOf(
  rows: readonly MessageSummary[],
  uid: number,
  folder: string,
  listFolder: string,
): Wanted[] {
  const at = rows.findIndex((row) => row.uid === uid && rowFolder(row, listFolder) === folder);
  if (at < 0) return [];
  return [rows[at + 1], rows[at - 1]]
    .filter((row): row is MessageSummary => row !== undefined)
    .map((row) => ({ uid: row.uid, folder: rowFolder(row, listFolder) }));
}

// Each open starts its own chain; an older chain stops at its next step.
const chains = new Latest();
// Fetches on their way, so a newer chain does not ask for the same message again.
const inFlight = new Set<string>();

function whenIdle(run: () => void): void {
  if (typeof window.requestIdleCallback === 'function') {
    window.requestIdleCallback(run, { timeout: PREFETCH_IDLE_TIMEOUT_MS });
  } else {
    window.setTimeout(run, 0);
  }
}

// Called when message `uid` of `folder` has opened, with the list it was opened from.
export function prefetchAround(
  api: PrefetchApi,
  rows: readonly MessageSummary[],
  uid: number,
  folder: string,
  listFolder: string,
  log: (text: string, error?: unknown) => void,
): void {
  const latest = chains.next();
  const waiting = neighboursOf(rows, uid, folder, listFolder);
  const step = (): void => {
    if (!latest()) return;
    const wanted = waiting.shift();
    if (!wanted) return;
    const key = `${wanted.folder}\u0000${wanted.uid}`;
    if (inFlight.has(key) || api.peekCachedMessage(wanted.uid, wanted.folder)) {
      step();
      return;
    }
    inFlight.add(key);
    api
      .getMessage(wanted.uid, wanted.folder)
      .catch((error: unknown) => {
        // Cancelled with its mailbox's requests (a switch): nothing to say.
        if (!isAbortError(error)) log('Failed to fetch a message ahead', error);
      })
      .finally(() => {
        inFlight.delete(key);
        whenIdle(step);
      });
  };
  if (waiting.length > 0) whenIdle(step);
}

// Tests only.
export function resetPrefetchForTests(): void {
  chains.supersede();
  inFlight.clear();
}
