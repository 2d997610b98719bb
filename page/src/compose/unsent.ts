// The message being written, kept in local storage per account so that a crash, a quit or a
// restart does not lose it. Writes are throttled (at most one per account every 2 s, the latest
// state always written in the end) and bounded: the body is cut, attachment names are capped and
// the attachments themselves are never kept.
import { readLocal, removeLocal, writeLocal } from '../core/storage';
import type { ComposeMode } from '../mail/titles';

export const UNSENT_KEY_PREFIX = 'velmora.desktop.unsent.v1';
export const UNSENT_WRITE_INTERVAL_MS = 2000;
export const MAX_UNSENT_HTML_CHARS = 256 * 1024;
export const MAX_UNSENT_ATTACHMENT_NAMES = 100;

export interface UnsentOriginal {
  uid: number | string | null;
  folder: string;
  messageId: string;
  subject: string;
}

export interface UnsentMessage {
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

/** What the pane hands over; the time is added when it is written. */
export interface UnsentState extends Omit<UnsentMessage, 'mode' | 'savedAt' | 'original'> {
  mode: string;
  original?: Partial<UnsentOriginal> | null | undefined;
}

const MODES: readonly ComposeMode[] = ['new', 'reply', 'reply_all', 'forward', 'draft'];

export function unsentKey(account: string): string {
  return `${UNSENT_KEY_PREFIX}:${account}`;
}

function log(text: string): void {
  console.error(`velmora: ${text}`);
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

// Any stored or given value as a bounded message; null when it is not a record at all.
function normalize(value: unknown, savedAt?: number): UnsentMessage | null {
  if (!isRecord(value)) return null;
  const mode = MODES.find((m) => m === value.mode) ?? 'new';
  const names = Array.isArray(value.attachmentNames)
    ? value.attachmentNames.filter((n): n is string => typeof n === 'string').slice(0, MAX_UNSENT_ATTACHMENT_NAMES)
    : [];
  const stamp = savedAt ?? (typeof value.savedAt === 'number' && Number.isFinite(value.savedAt) ? value.savedAt : 0);
  const original = originalOf(value.original);
  return {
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
// The throttle.

const pending = new Map<string, UnsentState>();
const timers = new Map<string, ReturnType<typeof setTimeout>>();
const lastWrite = new Map<string, number>();
let listenersInstalled = false;

function write(account: string, state: UnsentState): void {
  const now = Date.now();
  lastWrite.set(account, now);
  const message = normalize(state, now);
  if (message === null) return;
  if (!writeLocal(unsentKey(account), JSON.stringify(message))) {
    log('could not keep the unsent message in local storage');
  }
}

function writePending(account: string): void {
  const timer = timers.get(account);
  if (timer !== undefined) clearTimeout(timer);
  timers.delete(account);
  const state = pending.get(account);
  pending.delete(account);
  if (state !== undefined) write(account, state);
}

// Whatever the throttle holds is written before the page goes away or is hidden (closing the
// window only hides it, and a quit may follow without an unload).
function installListeners(): void {
  if (listenersInstalled || typeof window === 'undefined') return;
  listenersInstalled = true;
  window.addEventListener('pagehide', flushUnsent);
  window.addEventListener('beforeunload', flushUnsent);
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') flushUnsent();
  });
}

export function saveUnsent(account: string, state: UnsentState): void {
  if (!account) return;
  installListeners();
  const since = Date.now() - (lastWrite.get(account) ?? Number.NEGATIVE_INFINITY);
  if (!timers.has(account) && since >= UNSENT_WRITE_INTERVAL_MS) {
    pending.delete(account);
    write(account, state);
    return;
  }
  pending.set(account, state);
  if (!timers.has(account)) {
    timers.set(
      account,
      setTimeout(() => writePending(account), Math.max(0, UNSENT_WRITE_INTERVAL_MS - since)),
    );
  }
}

export function flushUnsent(): void {
  for (const account of [...pending.keys()]) writePending(account);
}

// ---------------------------------------------------------------------------------------------
// Reading and forgetting.

export function peekUnsent(account: string | null | undefined): UnsentMessage | null {
  if (!account) return null;
  const held = pending.get(account);
  if (held !== undefined) return normalize(held, Date.now());
  const stored = readLocal(unsentKey(account));
  if (stored === null) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(stored);
  } catch {
    parsed = undefined;
  }
  const message = normalize(parsed);
  if (message === null) {
    // Unreadable: dropped, so it is reported once and not offered again.
    log('the stored unsent message could not be read and was dropped');
    removeLocal(unsentKey(account));
  }
  return message;
}

// Sent, saved as a draft or discarded: forgotten, including a write still waiting in the throttle,
// so the cleared message cannot come back.
export function clearUnsent(account: string | null | undefined): void {
  if (!account) return;
  const timer = timers.get(account);
  if (timer !== undefined) clearTimeout(timer);
  timers.delete(account);
  pending.delete(account);
  removeLocal(unsentKey(account));
}

// The account signs out or is removed: nothing of what it was writing stays on this machine.
export function clearAccountUnsent(account: string | null | undefined): void {
  clearUnsent(account);
  if (account) lastWrite.delete(account);
}

// Signing out of everything: every account's entry, also of accounts this page never wrote for.
export function clearAllUnsent(): void {
  for (const account of [...new Set([...pending.keys(), ...timers.keys()])]) clearAccountUnsent(account);
  lastWrite.clear();
  const prefix = `${UNSENT_KEY_PREFIX}:`;
  const keys: string[] = [];
  try {
    for (let i = 0; i < window.localStorage.length; i++) {
      const key = window.localStorage.key(i);
      if (key !== null && key.startsWith(prefix)) keys.push(key);
    }
  } catch {
    return;
  }
  for (const key of keys) removeLocal(key);
}

// Tests only: no pending writes, no throttle history.
export function resetUnsentForTests(): void {
  for (const timer of timers.values()) clearTimeout(timer);
  timers.clear();
  pending.clear();
  lastWrite.clear();
}
