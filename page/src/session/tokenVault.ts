// The sign-in tokens (accountId → bearer token) live in the native side's protected store (the
// Secret Service, or the native process's memory when there is none), never in the web view's
// storage. The page holds the map in memory: it is read once at boot, so the session store's
// operations stay synchronous. The read is not waited for before the first render (a keyring may
// be slow, or wait for the user to unlock it): what needs a token waits for `tokenVaultSettled`,
// and what the page changes meanwhile is not taken back by the read. Every change is written back in the
// background, whole, one write at a time, the latest state last. When the boot read fails (a locked
// keyring whose prompt was dismissed), the store is read again before the first write and merged,
// so writing the whole map cannot drop tokens the page never saw. Whether the store keeps the
// tokens across a restart (it may only have the native process's memory) is asked at boot and
// after every write, so the mail view can say when a sign-in will not survive a restart.
import { secretGet, secretSet, secretStorePersistent } from '../shell/bridge';
import { readLocal, removeLocal } from '../core/storage';

// The protected store's name for the map.
export const TOKEN_SECRET_NAME = 'tokens';
// Where an earlier installation kept the map as clear text; read once, moved, then deleted.
export const CLEAR_TEXT_TOKENS_KEY = 'velmora.desktop.tokens.v2';

const tokens = new Map<string, string>();
let loaded = false;
let pendingWrite: Promise<void> | null = null;
let writeAgain = false;
let lastWriteError: Error | null = null;
// The boot read failed and the store's map is not merged yet; until it is, nothing is written
// without reading it first.
let storeUnread = false;
// Ids the page set or deleted since that failed read: their stored entries are not taken back.
const changedSinceFailedRead = new Set<string>();
// The boot read while it is on its way; null before it starts and once it has ended.
let bootRead: Promise<Map<string, string>> | null = null;
// Whether the store keeps its values across a restart; null while not known (no answer).
let persistent: boolean | null = null;
const persistenceListeners = new Set<() => void>();

function log(text: string): void {
  console.error(`velmora: ${text}`);
}

function message(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function asError(error: unknown): Error {
  return error instanceof Error ? error : new Error(message(error));
}

function forgetFailedRead(): void {
  storeUnread = false;
  changedSinceFailedRead.clear();
}

// The string values of a JSON object; anything else reads as none.
export function parseTokenMap(text: string | null): Map<string, string> {
  const out = new Map<string, string>();
  if (!text) return out;
  try {
    const value: unknown = JSON.parse(text);
    if (value === null || typeof value !== 'object' || Array.isArray(value)) return out;
    for (const [id, token] of Object.entries(value as Record<string, unknown>)) {
      if (typeof token === 'string' && token !== '') out.set(id, token);
    }
  } catch {
    // Unreadable: no tokens.
  }
  return out;
}

function serialise(): string | null {
  return tokens.size === 0 ? null : JSON.stringify(Object.fromEntries(tokens));
}

// Reads the store again after the failed boot read and takes back the entries the page has not
// changed since. Throws the read's error; the caller then must not write.
async function mergeUnreadStore(): Promise<void> {
  const stored = parseTokenMap(await secretGet(TOKEN_SECRET_NAME));
  // Cleared while the read was on its way: nothing of the store is kept.
  if (!storeUnread) return;
  for (const [id, token] of stored) if (!changedSinceFailedRead.has(id)) tokens.set(id, token);
  forgetFailedRead();
}

// Asks the store whether it keeps its values; a write may have moved it to memory for the run.
async function readPersistence(): Promise<void> {
  let answer: boolean;
  try {
    answer = await secretStorePersistent();
  } catch (error) {
    log(`could not learn whether the protected store keeps sign-in tokens: ${message(error)}`);
    return;
  }
  if (answer === persistent) return;
  persistent = answer;
  for (const listener of [...persistenceListeners]) listener();
}

export function tokenStorePersistent(): boolean | null {
  return persistent;
}

export function subscribeTokenStorePersistence(listener: () => void): () => void {
  persistenceListeners.add(listener);
  return () => persistenceListeners.delete(listener);
}

async function writeLoop(): Promise<void> {
  do {
    writeAgain = false;
    if (storeUnread) {
      try {
        await mergeUnreadStore();
      } catch (error) {
        // Writing now would replace what the store holds; the next change tries again.
        lastWriteError = asError(error);
        log(`could not read sign-in tokens from the protected store: ${lastWriteError.message}`);
        continue;
      }
    }
    try {
      await secretSet(TOKEN_SECRET_NAME, serialise());
      lastWriteError = null;
    } catch (error) {
      lastWriteError = asError(error);
      log(`could not save sign-in tokens to the protected store: ${lastWriteError.message}`);
    }
  } while (writeAgain);
  // Not awaited: a change made meanwhile must start a write of its own.
  void readPersistence();
}

function scheduleWrite(): void {
  if (pendingWrite) {
    writeAgain = true;
    return;
  }
  pendingWrite = writeLoop().finally(() => {
    pendingWrite = null;
  });
}

// Resolves once every change so far is in the protected store; fails with the store's error when
// the last write failed (the tokens then stay in memory for this run).
export async function tokensSaved(): Promise<void> {
  while (pendingWrite) await pendingWrite;
  if (lastWriteError) throw lastWriteError;
}

async function readBootMap(): Promise<Map<string, string>> {
  try {
    const stored = parseTokenMap(await secretGet(TOKEN_SECRET_NAME));
    // Cleared while the read was on its way (a sign-out of everything): nothing of it is kept.
    if (storeUnread) {
      for (const [id, token] of stored) {
        if (!changedSinceFailedRead.has(id) && !tokens.has(id)) tokens.set(id, token);
      }
      forgetFailedRead();
    }
    return stored;
  } catch (error) {
    log(`could not read sign-in tokens from the protected store: ${message(error)}`);
    return new Map();
  }
}

// Boot: reads the map from the protected store and moves clear-text tokens of an earlier
// installation into it. The clear-text key is deleted once the protected copy is written. Until
// the read answers the store counts as unread: tokens set or deleted meanwhile win over it.
export async function loadTokenVault(): Promise<void> {
  storeUnread = true;
  const read = readBootMap();
  bootRead = read;
  try {
    await read;
  } finally {
    if (bootRead === read) bootRead = null;
  }
  loaded = true;
  void readPersistence();

  const clearText = readLocal(CLEAR_TEXT_TOKENS_KEY);
  if (clearText === null) return;
  for (const [id, token] of parseTokenMap(clearText)) {
    if (!tokens.has(id)) tokens.set(id, token);
  }
  scheduleWrite();
  try {
    await tokensSaved();
    removeLocal(CLEAR_TEXT_TOKENS_KEY);
  } catch {
    // Already said; the key stays for the next start to try again.
  }
}

export function isTokenVaultLoaded(): boolean {
  return loaded;
}

// Whether the boot read is still on its way: a token missing now may yet come.
export function isTokenVaultReading(): boolean {
  return bootRead !== null;
}

// Resolves once the boot read has ended (at once when none is on its way). Whatever needs a token
// (a request, the watcher's configuration) waits for this; what the cache shows does not.
export async function tokenVaultSettled(): Promise<void> {
  if (bootRead) await bootRead;
}

// What the boot read found in the store (empty when it failed, or none was made): a sign-out made
// before it answered still ends the sessions the store held.
export async function storedAtBoot(): Promise<Map<string, string>> {
  return bootRead ? new Map(await bootRead) : new Map();
}

// Whether the page holds the store's map: loaded, and the boot read did not fail. Only then does a
// missing token mean the store has none.
export function isTokenStoreRead(): boolean {
  return loaded && !storeUnread;
}

export function tokenFor(accountId: string): string | null {
  return tokens.get(accountId) ?? null;
}

export function setToken(accountId: string, token: string): void {
  if (storeUnread) changedSinceFailedRead.add(accountId);
  if (tokens.get(accountId) === token) return;
  tokens.set(accountId, token);
  scheduleWrite();
}

// With the store unread the id may be there although the page never saw it: it goes too.
export function deleteToken(accountId: string): void {
  if (storeUnread) changedSinceFailedRead.add(accountId);
  if (!tokens.delete(accountId) && !storeUnread) return;
  scheduleWrite();
}

// Nothing of the store is kept after this, so no read is needed before the write.
export function clearTokens(): void {
  const had = tokens.size > 0 || storeUnread;
  tokens.clear();
  forgetFailedRead();
  if (had) scheduleWrite();
}

// Tests only: forget everything without writing.
export function resetTokenVaultForTests(): void {
  tokens.clear();
  loaded = false;
  bootRead = null;
  pendingWrite = null;
  writeAgain = false;
  lastWriteError = null;
  forgetFailedRead();
  persistent = null;
  persistenceListeners.clear();
}
