// The one request helper of the mail API, and sending. Requests go through the shell's HTTP
// client with the active account's bearer token, never follow redirects (a sign-in page
// redirect means the session is gone), must answer JSON, and fail with user texts.
import { safeParse, type GenericSchema } from 'valibot';
import { tk, translate } from '../core/locale';
import { navigation } from '../core/navigation';
import { pageEvents, sendPageEvent } from '../core/pageEvents';
import {
  abortError,
  CANCELLED_TEXT,
  shellFetch,
  type MultipartField,
  type ShellRequest,
  type ShellResponse,
} from '../shell/bridge';
import { accountBaseUrl, accountToken, activeAccountId, listAccounts, removeAccount } from '../session/accounts';
import { isTokenVaultReading, tokenVaultSettled } from '../session/tokenVault';
import { clearAccountCache, invalidateCachedLists } from './cache';
import { clearAllUnread, configureWatcher, withdrawUnread } from '../watcher/unread';

export const SESSION_EXPIRED = tk('Session expired. Please log in again.');
const CANNOT_REACH = tk('Cannot reach the mail server: {detail}');
const CANNOT_REACH_PERMISSION = tk('Cannot reach the mail server (permission): {detail}');
const REQUEST_FAILED = tk('Request failed: {detail}');
const NETWORK_FAILED = tk('Network request failed');
const SEND_FAILED = tk('Failed to send message.');
const MALFORMED_ANSWER = tk('Invalid JSON ({status})');

// Total limits of one request (the shell's client is given them too): an API call, and sending,
// which with attachments uploads the files within the same limit.
export const API_TIMEOUT_MS = 45_000;
export const SEND_TIMEOUT_MS = 60_000;
export const SEND_WITH_FILES_TIMEOUT_MS = 300_000;

// ---------------------------------------------------------------------------------------------
// Cancelling GETs: one signal per account, shared by that account's GETs that have none of their
// own; cancelling replaces it. Removing a mailbox cancels its GETs only; switching or an expired
// session cancels them all.

const accountGets = new Map<string, AbortController>();

function getsSignal(accountId: string | null): AbortSignal {
  const key = accountId ?? '';
  let controller = accountGets.get(key);
  if (!controller) {
    controller = new AbortController();
    accountGets.set(key, controller);
  }
  return controller.signal;
}

export function cancelPendingGets(): void {
  const cancelled = [...accountGets.values()];
  accountGets.clear();
  for (const controller of cancelled) controller.abort();
}

export function cancelAccountGets(accountId: string): void {
  const controller = accountGets.get(accountId);
  accountGets.delete(accountId);
  controller?.abort();
}

// An answer for a mailbox that has been removed meanwhile belongs to nobody: it is dropped like a
// cancelled one, so nothing of that mailbox is written back.
function ownerGone(accountId: string | null): boolean {
  return accountId !== null && !listAccounts().some((a) => a.accountId === accountId);
}

// The one rule for "this was cancelled, not a failure": the shell's and the browser's cancels
// (an AbortError, Error or DOMException alike) and a failure that carries the shell's cancel text.
// A cancelled request is never logged nor shown.
export function isAbortError(error: unknown): boolean {
  if (typeof error !== 'object' || error === null) return false;
  const { name, message } = error as { name?: unknown; message?: unknown };
  return (
    name === 'AbortError' || (error instanceof Error && typeof message === 'string' && message.includes(CANCELLED_TEXT))
  );
}

// ---------------------------------------------------------------------------------------------
// Session expiry.

// The service no longer accepts the token of `accountId` (the account whose request was refused).
// Only that account is removed, and only once: a second refused request of the same account
// finds it gone and changes nothing more.
export function runSessionExpired(accountId: string | null): void {
  cancelPendingGets();
  const listed = accountId !== null && listAccounts().some((a) => a.accountId === accountId);
  if (listed && accountId !== null) {
    const wasActive = activeAccountId() === accountId;
    clearAccountCache(accountId);
    withdrawUnread(accountId);
    const result = removeAccount(accountId);
    configureWatcher();
    if (!result.loggedOut) {
      if (wasActive) navigation.load('/inbox');
      return;
    }
  } else if (accountId !== null || listAccounts().length > 0) {
    return;
  }
  clearAllUnread();
  sendPageEvent(pageEvents.authLost);
}

// A refusal by the service: its user text, and the status for callers that act on it (a draft
// that no longer exists answers 404).
export class ServiceRefusal extends Error {
  constructor(
    message: string,
    readonly status: number,
  ) {
    super(message);
  }
}

// An answer that arrived whole but is not of the shape its call must have (already logged).
export class MalformedAnswer extends Error {}

export function refusalStatus(error: unknown): number | null {
  return error instanceof ServiceRefusal ? error.status : null;
}

function sessionExpiredError(): Error {
  return new Error(translate(SESSION_EXPIRED));
}

// ---------------------------------------------------------------------------------------------
// dediRequest.

export interface DediRequestOptions extends Omit<ShellRequest, 'body' | 'headers'> {
  method?: string;
  headers?: Readonly<Record<string, string>>;
  body?: string | null;
  /** The mailbox the request is for, when it is not simply the active one (the outbox's). */
  account?: string;
  /** The shape the answer must have; an answer of another shape fails here, not deeper in the page. */
  shape?: GenericSchema;
}

function hasHeader(headers: Readonly<Record<string, string>>, name: string): boolean {
  const wanted = name.toLowerCase();
  return Object.keys(headers).some((h) => h.toLowerCase() === wanted);
}

// The failure's own words (a time-out's are a key of ours), else the translated fallback.
function failureDetail(error: unknown): string {
  const text = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  return translate(text.trim() || NETWORK_FAILED);
}

// The service's own words for a failed request, if they are short, plain text.
export function errorDetail(status: number, bodyText: string): string {
  const text = bodyText.trim();
  let detail = text;
  try {
    const parsed: unknown = JSON.parse(text);
    if (parsed !== null && typeof parsed === 'object') {
      const record = parsed as Record<string, unknown>;
      const fromError = typeof record.error === 'string' ? record.error.trim() : '';
      const fromMessage = typeof record.message === 'string' ? record.message.trim() : '';
      detail = fromError || fromMessage;
    }
  } catch {
    // Not JSON: the text itself.
  }
  if (detail === '' || detail.startsWith('<') || detail.length >= 400) return `HTTP ${status}`;
  return detail;
}

// The token of `accountId`, once the protected store's first read has answered. A mailbox the read
// found no token for was never signed in on this page: it gives way to sign-in, and what its view
// asked for meanwhile goes nowhere (as if cancelled). Sent without a token, the service's refusal
// would run the session-expired flow: remove the mailbox and its cache, and reload the page.
async function settledToken(accountId: string | null): Promise<string | null> {
  const waited = isTokenVaultReading();
  await tokenVaultSettled();
  const token = accountToken(accountId);
  if (waited && token === null) throw abortError();
  return token;
}

export async function dediRequest<T = unknown>(path: string, options: DediRequestOptions = {}): Promise<T | null> {
  const method = (options.method ?? 'GET').toUpperCase();
  const accountId = options.account ?? activeAccountId();
  const token = await settledToken(accountId);
  const headers: Record<string, string> = { Accept: 'application/json', ...(options.headers ?? {}) };
  if (token) headers.Authorization = `Bearer ${token}`;
  const body = options.body;
  const hasBody = body !== undefined && body !== null && body !== '';
  if (hasBody && !hasHeader(headers, 'Content-Type')) headers['Content-Type'] = 'application/json';

  const { method: _m, headers: _h, body: _b, account: _a, shape, signal: ownSignal, timeoutMs, ...rest } = options;
  const signal = ownSignal ?? (method === 'GET' ? getsSignal(accountId) : undefined);
  const url = `${accountBaseUrl(accountId)}/api/dedi${path}`;

  let response: ShellResponse;
  let text: string;
  try {
    response = await shellFetch(url, {
      ...rest,
      method,
      headers,
      ...(hasBody ? { body } : {}),
      ...(signal ? { signal } : {}),
      maxRedirections: 0,
      timeoutMs: timeoutMs ?? API_TIMEOUT_MS,
    });
    text = await response.text();
  } catch (error) {
    if (isAbortError(error) || ownerGone(accountId)) throw abortError();
    throw new Error(translate(CANNOT_REACH, { detail: failureDetail(error) }));
  }
  // Cancelled while the body was being read: the answer belongs to a view that is gone.
  if (signal?.aborted) throw abortError();

  if (response.status === 401 || response.status === 302) {
    runSessionExpired(accountId);
    throw sessionExpiredError();
  }
  if (ownerGone(accountId)) throw abortError();
  if (!response.ok) {
    throw new ServiceRefusal(
      translate(REQUEST_FAILED, { detail: errorDetail(response.status, text) }),
      response.status,
    );
  }
  if (response.status === 204 || text === '') return null;
  const type = response.headers.get('content-type');
  if (!type || !type.includes('application/json')) {
    throw new Error(`Expected JSON from ${path}, got ${type ?? 'unknown'}`);
  }
  let answer: unknown;
  try {
    answer = JSON.parse(text);
  } catch {
    throw new Error(`Invalid JSON from ${path}`);
  }
  if (shape) checkShape(shape, answer, `${method} ${path.split('?')[0]}`, response.status);
  return answer as T;
}

// The answer as it came is what callers get (fields this page does not know included); the check
// only refuses one that lacks what the page relies on. The log line names the field and what was
// expected, never the value: that may be mail.
function checkShape(shape: GenericSchema, answer: unknown, call: string, status: number): void {
  const result = safeParse(shape, answer, { abortEarly: true });
  if (result.success) return;
  // A union names the failure of its first option.
  let issue = result.issues[0];
  while (issue.issues?.[0]) issue = issue.issues[0];
  const where = issue.path?.map((step) => String(step.key)).join('.') || 'answer';
  console.error(
    `velmora: the answer to ${call} is not of the expected shape: ${where} is not ${issue.expected ?? issue.type}`,
  );
  throw new MalformedAnswer(translate(MALFORMED_ANSWER, { status }));
}

// ---------------------------------------------------------------------------------------------
// Sending.

export type SendFieldValue = string | Blob;
export type SendForm = FormData | Iterable<readonly [string, SendFieldValue]>;

function formEntries(form: SendForm): [string, SendFieldValue][] {
  const out: [string, SendFieldValue][] = [];
  for (const [name, value] of form as Iterable<readonly [string, SendFieldValue]>) out.push([name, value]);
  return out;
}

// The bytes of a file field (FileReader where a Blob cannot give them itself).
function blobBytes(blob: Blob): Promise<Uint8Array> {
  if (typeof blob.arrayBuffer === 'function') return blob.arrayBuffer().then((b) => new Uint8Array(b));
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer));
    reader.onerror = () => reject(reader.error ?? new Error('the file could not be read'));
    reader.readAsArrayBuffer(blob);
  });
}

function sendErrorText(bodyText: string): string {
  const text = bodyText.trim();
  if (text === '') return translate(SEND_FAILED);
  try {
    const parsed: unknown = JSON.parse(text);
    if (parsed !== null && typeof parsed === 'object') {
      const record = parsed as Record<string, unknown>;
      const fromError = typeof record.error === 'string' ? record.error.trim() : '';
      const fromMessage = typeof record.message === 'string' ? record.message.trim() : '';
      if (fromError || fromMessage) return fromError || fromMessage;
    }
  } catch {
    // Plain text.
  }
  if (text.length < 400 && !text.startsWith('<')) return text;
  return translate(SEND_FAILED);
}

export interface SendOptions {
  /** The mailbox that sends (the active one when not given). */
  account?: string;
  /** Extra request headers (the outbox's Idempotency-Key). */
  headers?: Readonly<Record<string, string>>;
  /** Told the bytes sent so far while the message uploads (where the shell can say). */
  onUploadProgress?: (sent: number, total: number) => void;
}

// Sends a message: multipart data when any field is a file, else a JSON object of the fields.
// Resolves with the response itself. A refusal's text is the service's own, untranslated; the
// compose screen shows it through describeError.
export async function sendMessage(form: SendForm, options: SendOptions = {}): Promise<ShellResponse> {
  const accountId = options.account ?? activeAccountId();
  const token = await settledToken(accountId);
  if (!token) {
    runSessionExpired(accountId);
    throw sessionExpiredError();
  }
  const entries = formEntries(form);
  const headers: Record<string, string> = {
    ...(options.headers ?? {}),
    Accept: 'application/json',
    Authorization: `Bearer ${token}`,
  };
  let body: ShellRequest['body'];
  const withFiles = entries.some(([, value]) => typeof value !== 'string');
  if (withFiles) {
    const fields: MultipartField[] = [];
    for (const [name, value] of entries) {
      if (typeof value === 'string') {
        fields.push({ name, text: value });
      } else {
        fields.push({
          name,
          bytes: await blobBytes(value),
          filename: value instanceof File ? value.name : 'file',
          ...(value.type ? { contentType: value.type } : {}),
        });
      }
    }
    body = fields;
  } else {
    headers['Content-Type'] = 'application/json';
    body = JSON.stringify(Object.fromEntries(entries));
  }

  let response: ShellResponse;
  let text = '';
  try {
    response = await shellFetch(`${accountBaseUrl(accountId)}/api/mobile/dedi/send`, {
      method: 'POST',
      headers,
      body,
      maxRedirections: 0,
      connectTimeoutMs: 60_000,
      timeoutMs: withFiles ? SEND_WITH_FILES_TIMEOUT_MS : SEND_TIMEOUT_MS,
      ...(options.onUploadProgress ? { onUploadProgress: options.onUploadProgress } : {}),
    });
    // Read whole in every case: the shell keeps a request open until its body is read.
    text = await response.text();
  } catch (error) {
    const detail = failureDetail(error);
    const refused = detail.toLowerCase().includes('not allowed');
    throw new Error(translate(refused ? CANNOT_REACH_PERMISSION : CANNOT_REACH, { detail }));
  }
  if (response.status === 401 || response.status === 302) {
    runSessionExpired(accountId);
    throw sessionExpiredError();
  }
  if (!response.ok) throw new ServiceRefusal(sendErrorText(text), response.status);
  invalidateCachedLists('Sent', accountId);
  invalidateCachedLists('INBOX', accountId);
  invalidateCachedLists('Drafts', accountId);
  return response;
}
