// The unsent journal: every message being written, kept in local storage per account so that a
// crash, a quit or a restart does not lose it. Each open message owns one entry (by its id) and
// writes only that one; an account keeps at most MAX_UNSENT_ENTRIES, the oldest dropped with a
// log line. Writes are throttled (at most one per account every 2 s, the latest state always
// written in the end) and bounded: the body is cut, attachment names are capped and the
// attachments themselves are never kept here.
import { pageEvents } from '../core/pageEvents';
import { readLocal, removeLocal, writeLocal } from '../core/storage';
import type { ComposeMode } from '../core/titles';
import { keepsAccountData } from '../session/accountData';

export const UNSENT_KEY_PREFIX = 'velmora.desktop.unsent.v2';
// The earlier journal held one message per account under this prefix; it is read once and moved.
export const LEGACY_UNSENT_KEY_PREFIX = 'velmora.desktop.unsent.v1';
export const UNSENT_WRITE_INTERVAL_MS = 2000;
export const MAX_UNSENT_HTML_CHARS = 256 * 1024;
export const MAX_UNSENT_ATTACHMENT_NAMES = 100;
export const MAX_UNSENT_ENTRIES = 10;
const MAX_ID_CHARS = 64;

export interface UnsentOriginal {
  uid: number | string | null;
  folder: string;
  messageId: string;
  subject: string;
}

export interface UnsentMessage {
  /** The entry's own id: the open message that writes it. */
  id: string;
  mode: ComposeMode;
  to: string;
  cc: string;
  bcc: string;
  subject: string;
  html: string;
  attachmentNames: string[];
  draftId: number | null;
  original?: UnsentOriginal;
  /** Milliseconds since the epoch. */
  savedAt: number;
}

/** What the pane hands over; the id and the time are added when it is kept. */
export interface UnsentState extends Omit<UnsentMessage, 'id' | 'mode' | 'savedAt' | 'original'> {
  mode: string;
  original?: Partial<UnsentOriginal> | null | undefined;
}

/** What went wrong keeping an account's journal: told to the user once. */
export type UnsentProblem = { account: string; kind: 'storage' } | { account: string; kind: 'cut'; id: string };

const MODES: readonly ComposeMode[] = ['new', 'reply', 'reply_all', 'forward', 'draft'];

export function unsentKey(account: string): string {
  return `${UNSENT_KEY_PREFIX}:${account}`;
}

function legacyKey(account: string): string {
  return `${LEGACY_UNSENT_KEY_PREFIX}:${account}`;
}

function log(text: string): void {
  console.error(`velmora: ${text}`);
}

// A fresh id for an open message.
export function newUnsentId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  return `${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 12)}`;
}

// ---------------------------------------------------------------------------------------------
// Shapes and bounds.

type Fields = Record<string, unknown>;

function isRecord(value: unknown): value is Fields {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

// Cut to the bound, never inside a tag or between the halves of a surrogate pair.
function boundHtml(html: string): string {
  if (html.length <= MAX_UNSENT_HTML_CHARS) return html;
  let cut = html.slice(0, MAX_UNSENT_HTML_CHARS);
  const lastCode = cut.charCodeAt(cut.length - 1);
  if (lastCode >= 0xd800 && lastCode <= 0xdbff) cut = cut.slice(0, -1);
  const open = cut.lastIndexOf('<');
  if (open > cut.lastIndexOf('>')) cut = cut.slice(0, open);
  return cut;
}

function draftIdOf(value: unknown): number | null {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  return Number.isFinite(n) && n > 0 ? n : null;
}

function originalOf(value: unknown): UnsentOriginal | undefined {
  if (!isRecord(value)) return undefined;
  const uid = typeof value.uid === 'number' || typeof value.uid === 'string' ? value.uid : null;
  return { uid, folder: text(value.folder), messageId: text(value.messageId), subject: text(value.subject) };
}

function idOf(value: unknown): string | null {
  return typeof value === 'string' && value !== '' && value.length <= MAX_ID_CHARS ? value : null;
}

// Any stored or given value as a bounded message; null when it is not a record at all.
function normalize(value: unknown, id: string, savedAt?: number): UnsentMessage | null {
  if (!isRecord(value)) return null;
  const mode = MODES.find((m) => m === value.mode) ?? 'new';
  const names = Array.isArray(value.attachmentNames)
    ? value.attachmentNames.filter((n): n is string => typeof n === 'string').slice(0, MAX_UNSENT_ATTACHMENT_NAMES)
    : [];
  const stamp = savedAt ?? (typeof value.savedAt === 'number' && Number.isFinite(value.savedAt) ? value.savedAt : 0);
  const original = originalOf(value.original);
  return {
    id,
    mode,
    to: text(value.to),
    cc: text(value.cc),
    bcc: text(value.bcc),
    subject: text(value.subject),
    html: boundHtml(text(value.html)),
    attachmentNames: names,
    draftId: draftIdOf(value.draftId),
    ...(original ? { original } : {}),
    savedAt: stamp,
  };
}

// ---------------------------------------------------------------------------------------------
// The journal of each account, held in memory and written behind a throttle.

const journals = new Map<string, UnsentMessage[]>();
const timers = new Map<string, ReturnType<typeof setTimeout>>();
const lastWrite = new Map<string, number>();
const dirty = new Set<string>();
// Accounts whose last write failed: the failure is told once, until a write succeeds again.
const failing = new Set<string>();
// Entries whose cut body has been told about.
const cutTold = new Set<string>();
const problemListeners = new Set<(problem: UnsentProblem) => void>();
let listenersInstalled = false;

function tell(problem: UnsentProblem): void {
  for (const listener of [...problemListeners]) listener(problem);
}

// Listens for a failure to keep the journal (storage refused it) and for a body cut at the bound.
export function onUnsentProblem(listener: (problem: UnsentProblem) => void): () => void {
  problemListeners.add(listener);
  return () => problemListeners.delete(listener);
}

function parseList(raw: string | null): unknown[] {
  if (raw === null) return [];
  try {
    const parsed: unknown = JSON.parse(raw);
    return Array.isArray(parsed) ? parsed : [parsed];
  } catch {
    return [undefined];
  }
}

function load(account: string): UnsentMessage[] {
  const held = journals.get(account);
  if (held) return held;
  const list: UnsentMessage[] = [];
  let unreadable = false;
  for (const value of parseList(readLocal(unsentKey(account)))) {
    const id = isRecord(value) ? idOf(value.id) : null;
    const message = id === null ? null : normalize(value, id);
    if (message === null) unreadable = true;
    else if (!list.some((m) => m.id === message.id)) list.push(message);
  }
  // The earlier journal's one message joins as an entry of its own.
  const legacy = readLocal(legacyKey(account));
  if (legacy !== null) {
    const [value] = parseList(legacy);
    const message = normalize(value, newUnsentId());
    if (message === null) unreadable = true;
    else list.push(message);
  }
  journals.set(account, list);
  if (unreadable) {
    // Unreadable: dropped, so it is reported once and not offered again.
    log('a stored unsent message could not be read and was dropped');
    dirty.add(account);
  }
  if (legacy !== null) dirty.add(account);
  if (dirty.has(account)) writeNow(account);
  return list;
}

function writeNow(account: string): void {
  const timer = timers.get(account);
  if (timer !== undefined) clearTimeout(timer);
  timers.delete(account);
  dirty.delete(account);
  lastWrite.set(account, Date.now());
  const list = journals.get(account) ?? [];
  const ok =
    list.length === 0 ? (removeLocal(unsentKey(account)), true) : writeLocal(unsentKey(account), JSON.stringify(list));
  if (ok) {
    removeLocal(legacyKey(account));
    failing.delete(account);
    return;
  }
  if (failing.has(account)) return;
  failing.add(account);
  log('could not keep the unsent messages in local storage');
  tell({ account, kind: 'storage' });
}

function schedule(account: string): void {
  installListeners();
  dirty.add(account);
  const since = Date.now() - (lastWrite.get(account) ?? Number.NEGATIVE_INFINITY);
  if (!timers.has(account) && since >= UNSENT_WRITE_INTERVAL_MS) {
    writeNow(account);
    return;
  }
  if (!timers.has(account)) {
    timers.set(
      account,
      setTimeout(() => writeNow(account), Math.max(0, UNSENT_WRITE_INTERVAL_MS - since)),
    );
  }
}

// Whatever the throttle holds is written before the page goes away or is hidden (closing the
// window only hides it, and a quit may follow without an unload).
function installListeners(): void {
  if (listenersInstalled || typeof window === 'undefined') return;
  listenersInstalled = true;
  window.addEventListener('pagehide', flushUnsent);
  window.addEventListener('beforeunload', flushUnsent);
  // The shell says so before the program ends (its Quit, from any menu).
  window.addEventListener(pageEvents.quitting, flushUnsent);
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') flushUnsent();
  });
}

// Keeps the state of the open message `id`; only that entry changes. Returns whether the body had
// to be cut to the bound (told once per entry through onUnsentProblem).
export function saveUnsent(account: string, id: string, state: UnsentState): { cut: boolean } {
  if (!account || idOf(id) === null) return { cut: false };
  const message = normalize(state, id, Date.now());
  if (message === null) return { cut: false };
  const list = load(account);
  const at = list.findIndex((m) => m.id === id);
  const cut = message.html.length < text(state.html).length;
  if (at >= 0) list.splice(at, 1);
  list.push(message);
  while (list.length > MAX_UNSENT_ENTRIES) {
    let oldest = 0;
    for (let i = 1; i < list.length; i++) if (list[i]!.savedAt < list[oldest]!.savedAt) oldest = i;
    const [dropped] = list.splice(oldest, 1);
    log(`the oldest unsent message was dropped ("${dropped?.subject ?? ''}"): at most ${MAX_UNSENT_ENTRIES} are kept`);
  }
  schedule(account);
  const key = `${account}\u0000${id}`;
  if (cut && !cutTold.has(key)) {
    cutTold.add(key);
    log('an unsent message is longer than the local copy keeps; its end is only on the service once saved');
    tell({ account, kind: 'cut', id });
  }
  return { cut };
}

export function flushUnsent(): void {
  for (const account of [...dirty]) writeNow(account);
}

// ---------------------------------------------------------------------------------------------
// Reading and forgetting.

// Every kept message of the account, newest first.
export function listUnsent(account: string | null | undefined): UnsentMessage[] {
  if (!account) return [];
  return [...load(account)].sort((a, b) => b.savedAt - a.savedAt);
}

export function peekUnsent(account: string | null | undefined, id: string): UnsentMessage | null {
  if (!account) return null;
  return load(account).find((m) => m.id === id) ?? null;
}

// Sent, saved as a draft or discarded: forgotten at once, including what the throttle held, so
// the cleared message cannot come back.
export function clearUnsent(account: string | null | undefined, id: string): void {
  if (!account) return;
  const list = load(account);
  const at = list.findIndex((m) => m.id === id);
  if (at < 0) return;
  list.splice(at, 1);
  writeNow(account);
}

// The account signs out or is removed: nothing of what it was writing stays on this machine.
export function clearAccountUnsent(account: string | null | undefined): void {
  if (!account) return;
  const timer = timers.get(account);
  if (timer !== undefined) clearTimeout(timer);
  timers.delete(account);
  dirty.delete(account);
  journals.delete(account);
  lastWrite.delete(account);
  failing.delete(account);
  removeLocal(unsentKey(account));
  removeLocal(legacyKey(account));
}

// Signing out of everything: every account's entries, also of accounts this page never wrote for.
export function clearAllUnsent(): void {
  for (const account of [...new Set([...journals.keys(), ...timers.keys()])]) clearAccountUnsent(account);
  lastWrite.clear();
  const prefixes = [`${UNSENT_KEY_PREFIX}:`, `${LEGACY_UNSENT_KEY_PREFIX}:`];
  const keys: string[] = [];
  try {
    for (let i = 0; i < window.localStorage.length; i++) {
      const key = window.localStorage.key(i);
      if (key !== null && prefixes.some((p) => key.startsWith(p))) keys.push(key);
    }
  } catch {
    return;
  }
  for (const key of keys) removeLocal(key);
}

keepsAccountData({ forgetAccount: clearAccountUnsent, forgetAll: clearAllUnsent });

// Tests only: nothing held, no pending writes, no throttle history.
export function resetUnsentForTests(): void {
  for (const timer of timers.values()) clearTimeout(timer);
  timers.clear();
  journals.clear();
  dirty.clear();
  lastWrite.clear();
  failing.clear();
  cutTold.clear();
}
