// The page's one way to the native shell: its commands, its events and its facilities (HTTP
// client, link opener, window operations). No other module touches the shell's globals, so a
// change of the shell's interface changes this file only. Without a shell (a plain browser) the
// commands reject, listening is a no-op and HTTP falls back to the web view's own fetch.

export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
}

// What the shell injects as window.__velmora before any page script runs. `fetch` is the shell's
// page-side HTTP client (the facility's fetch, send, read-body and cancel calls behind a
// standard Response).
interface ShellGlobal {
  invoke(name: string, args?: unknown): Promise<unknown>;
  listen(name: string, handler: (event: ShellEvent) => void): () => void;
  fetch(url: string, init: Record<string, unknown>): Promise<Response>;
}

function shell(): ShellGlobal | null {
  const candidate = (window as unknown as { __velmora?: unknown }).__velmora;
  if (candidate === null || typeof candidate !== 'object') return null;
  const s = candidate as Partial<ShellGlobal>;
  return typeof s.invoke === 'function' && typeof s.listen === 'function' && typeof s.fetch === 'function'
    ? (s as ShellGlobal)
    : null;
}

export function hasShell(): boolean {
  return shell() !== null;
}

// The shell rejects with a bare text; callers get an Error carrying it.
function asError(reason: unknown): Error {
  if (reason instanceof Error) return reason;
  return new Error(typeof reason === 'string' ? reason : String(reason));
}

export async function invoke<T = unknown>(name: string, args?: Record<string, unknown>): Promise<T> {
  const s = shell();
  if (!s) throw new Error('The command channel is not available');
  try {
    return (await s.invoke(name, args ?? {})) as T;
  } catch (reason) {
    throw asError(reason);
  }
}

// Subscribes to a shell event; the handler receives the payload. Returns the unsubscribe.
export function listen<T = unknown>(name: string, handler: (payload: T) => void): () => void {
  const s = shell();
  if (!s) return () => {};
  return s.listen(name, (event) => handler(event.payload as T));
}

// ---------------------------------------------------------------------------------------------
// The program's own commands.

export const commandNames = {
  watcherConfigure: 'watcher_configure',
  watcherPollNow: 'watcher_poll_now',
  watcherSetUnread: 'watcher_set_unread',
  watcherClearUnread: 'watcher_clear_unread',
  watcherClearAllUnread: 'watcher_clear_all_unread',
  notificationAuthStatus: 'notification_auth_status',
  requestNotificationAuth: 'request_notification_auth',
  showNativeNotification: 'show_native_notification',
  openNotificationSettings: 'open_notification_settings',
  secretStoreGet: 'secret_store_get',
  secretStoreSet: 'secret_store_set',
  secretStoreStatus: 'secret_store_status',
} as const;

export const shellEvents = {
  folders: 'velmora://folders',
  messages: 'velmora://messages',
  newDedi: 'velmora://new-dedi',
  messagePrefetched: 'velmora://message-prefetched',
  sessionLost: 'velmora://session-lost',
  notificationClick: 'velmora://notification-click',
  menuAbout: 'velmora://menu-about',
} as const;

// The protected store (the native side's Secret Service or its memory): a named text or null.
export function secretGet(name: string): Promise<string | null> {
  return invoke<string | null>(commandNames.secretStoreGet, { name });
}

export function secretSet(name: string, value: string | null): Promise<void> {
  return invoke<null>(commandNames.secretStoreSet, { name, value }).then(() => undefined);
}

// Whether the protected store keeps its values across a restart (false: the native process's
// memory, for this run only).
export async function secretStorePersistent(): Promise<boolean> {
  const answer = await invoke<{ persistent?: unknown } | null>(commandNames.secretStoreStatus);
  if (answer === null || typeof answer !== 'object' || typeof answer.persistent !== 'boolean') {
    throw new Error('the protected store gave no status');
  }
  return answer.persistent;
}

// ---------------------------------------------------------------------------------------------
// Link opener and window operations.

export function openUrl(url: string): Promise<void> {
  return invoke('plugin:opener|open_url', { url }).then(() => undefined);
}

// The shell's answer when the desktop has no application for otpauth: links.
export const NO_AUTHENTICATOR_APP = 'No application on this computer opens authenticator links';

// An authenticator set-up link (otpauth:), through the opener's operation for exactly that: the
// general opener, which mail's links also reach, refuses the scheme.
export function openAuthenticatorLink(url: string): Promise<void> {
  return invoke('plugin:opener|open_authenticator_link', { url }).then(() => undefined);
}

// The page's languages, most preferred first: the view's spelling checker uses their dictionaries
// ahead of the desktop's.
export function setSpellCheckingLanguages(languages: readonly string[]): Promise<void> {
  return invoke('plugin:webview|set_spell_checking_languages', { languages }).then(() => undefined);
}

// ---------------------------------------------------------------------------------------------
// Living in the background: the texts the shell shows itself (its status item, the note on the
// first close, its request to run in the background) and starting at login.

export interface BackgroundTexts {
  showWindow: string;
  checkMail: string;
  quit: string;
  // Holds "{count}", which the shell fills with the unread total.
  unread: string;
  noUnread: string;
  noteTitle: string;
  noteBody: string;
  backgroundReason: string;
}

export function setBackgroundTexts(texts: BackgroundTexts): Promise<void> {
  return invoke('plugin:background|set_texts', { texts: { ...texts } }).then(() => undefined);
}

// Whether the program starts at login, as the desktop's own entry says at the moment of asking.
export async function startsAtLogin(): Promise<boolean> {
  const state = await invoke('plugin:autostart|is_enabled');
  if (typeof state !== 'boolean') throw new Error('the shell did not say whether the program starts at login');
  return state;
}

export function setStartAtLogin(on: boolean): Promise<void> {
  return invoke(on ? 'plugin:autostart|enable' : 'plugin:autostart|disable').then(() => undefined);
}

export const windowOperations = [
  'show',
  'unminimize',
  'set_focus',
  'minimize',
  'toggle_maximize',
  'close',
  'start_dragging',
] as const;

export type WindowOperation = (typeof windowOperations)[number];

export function windowOperation(operation: WindowOperation): Promise<void> {
  return invoke(`plugin:window|${operation}`, { label: 'main' }).then(() => undefined);
}

export function requestUserAttention(kind: 'informational' | 'critical'): Promise<void> {
  return invoke('plugin:window|request_user_attention', { label: 'main', value: kind }).then(() => undefined);
}

// ---------------------------------------------------------------------------------------------
// HTTP through the shell's client. Requests leave through the native side, limited to the
// tenants' service origins; the client's refusals (for example "url not allowed on the configured
// scope: ...") come back as the failure's message, a cancel as an AbortError. Every request has a
// total time limit: a service that takes the connection and never answers ends the request with
// a TimeoutError, never a silent cancel.

export interface MultipartField {
  name: string;
  text?: string;
  bytes?: Uint8Array;
  filename?: string;
  contentType?: string;
}

export interface ShellRequest {
  method?: string;
  headers?: Readonly<Record<string, string>>;
  // Text, or form fields sent as multipart data.
  body?: string | readonly MultipartField[] | null;
  signal?: AbortSignal;
  // 0: a redirect answer is the response.
  maxRedirections?: number;
  connectTimeoutMs?: number;
  // The whole request, from the call to the last byte of the answer (DEFAULT_TIMEOUT_MS if not given).
  timeoutMs?: number;
  // Told the bytes of the body sent so far, while it uploads (through the shell's client only).
  onUploadProgress?: (sent: number, total: number) => void;
}

export const DEFAULT_TIMEOUT_MS = 60_000;

export interface ShellResponse {
  status: number;
  statusText: string;
  ok: boolean;
  url: string;
  headers: { get(name: string): string | null };
  text(): Promise<string>;
}

export const CANCELLED_TEXT = 'Request cancelled';

export function abortError(): Error {
  const error = new Error(CANCELLED_TEXT);
  error.name = 'AbortError';
  return error;
}

// Marks a translation key for the key scan. The bridge sits below the locale module, so it keeps
// its own marker; callers translate the text.
function tk<const K extends string>(key: K): K {
  return key;
}

// The message is a translation key; callers show it through translate like any failure's text.
export const TIMED_OUT_TEXT = tk('The request timed out.');

export function timeoutError(): Error {
  const error = new Error(TIMED_OUT_TEXT);
  error.name = 'TimeoutError';
  return error;
}

export function isTimeoutError(error: unknown): boolean {
  return error instanceof Error && error.name === 'TimeoutError';
}

// DOMException is not an Error everywhere; read what every failure has.
function nameOf(error: unknown): string {
  return error !== null && typeof error === 'object' && typeof (error as { name?: unknown }).name === 'string'
    ? (error as { name: string }).name
    : '';
}

function messageOf(error: unknown): unknown {
  return error !== null && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string'
    ? (error as { message: string }).message
    : error;
}

function formDataOf(fields: readonly MultipartField[]): FormData {
  const form = new FormData();
  for (const field of fields) {
    if (field.bytes !== undefined) {
      const blob = new Blob([field.bytes as BlobPart], field.contentType ? { type: field.contentType } : {});
      form.append(field.name, blob, field.filename ?? 'file');
    } else {
      form.append(field.name, field.text ?? '');
    }
  }
  return form;
}

// The answer with its body already read, so that the time limit covers the whole request.
function wrapResponse(response: Response, text: string, status: number = response.status): ShellResponse {
  return {
    status,
    statusText: response.statusText,
    ok: status >= 200 && status < 300,
    url: response.url,
    headers: { get: (name) => response.headers.get(name) },
    text: () => Promise.resolve(text),
  };
}

// One request's end: the caller's cancel or the total limit, whichever comes first. The limit is
// also counted from the start, so that a failure the shell's own limit caused reads as a time-out
// however the shell words it.
interface Deadline {
  signal: AbortSignal;
  cancelledByCaller(): boolean;
  expired(): boolean;
  end(): void;
}

function deadline(callerSignal: AbortSignal | undefined, timeoutMs: number): Deadline {
  const controller = new AbortController();
  const started = Date.now();
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, timeoutMs);
  const onCancel = () => controller.abort();
  callerSignal?.addEventListener('abort', onCancel, { once: true });
  return {
    signal: controller.signal,
    cancelledByCaller: () => callerSignal?.aborted === true && !timedOut,
    expired: () => timedOut || Date.now() - started >= timeoutMs,
    end() {
      clearTimeout(timer);
      callerSignal?.removeEventListener('abort', onCancel);
    },
  };
}

function failureOf(error: unknown, limit: Deadline): Error {
  if (limit.cancelledByCaller()) return abortError();
  if (limit.expired()) return timeoutError();
  if (nameOf(error) === 'AbortError') return abortError();
  return asError(messageOf(error));
}

function timeoutOf(request: ShellRequest): number {
  const given = request.timeoutMs;
  return typeof given === 'number' && Number.isFinite(given) && given > 0 ? given : DEFAULT_TIMEOUT_MS;
}

// Through the shell's client, which is given the same limit; its failures carry the shell's text.
async function fetchThroughShell(s: ShellGlobal, url: string, request: ShellRequest): Promise<ShellResponse> {
  if (request.signal?.aborted) throw abortError();
  const body = request.body;
  const timeoutMs = timeoutOf(request);
  const limit = deadline(request.signal, timeoutMs);
  try {
    const response = await s.fetch(url, {
      method: request.method ?? 'GET',
      headers: request.headers ?? {},
      ...(body === undefined || body === null ? {} : { body: typeof body === 'string' ? body : formDataOf(body) }),
      signal: limit.signal,
      ...(request.maxRedirections !== undefined ? { maxRedirections: request.maxRedirections } : {}),
      ...(request.connectTimeoutMs !== undefined ? { connectTimeout: request.connectTimeoutMs } : {}),
      ...(request.onUploadProgress ? { onUploadProgress: request.onUploadProgress } : {}),
      timeout: timeoutMs,
    });
    return wrapResponse(response, await response.text());
  } catch (error) {
    throw failureOf(error, limit);
  } finally {
    limit.end();
  }
}

// Outside the shell: the web view's fetch, with "manual" redirects standing for a limit of 0.
async function fetchInBrowser(url: string, request: ShellRequest): Promise<ShellResponse> {
  if (request.signal?.aborted) throw abortError();
  let body: BodyInit | undefined;
  if (typeof request.body === 'string') body = request.body;
  else if (request.body) body = formDataOf(request.body);
  const limit = deadline(request.signal, timeoutOf(request));
  try {
    const response = await fetch(url, {
      method: request.method ?? 'GET',
      headers: request.headers ?? {},
      ...(body !== undefined ? { body } : {}),
      signal: limit.signal,
      redirect: request.maxRedirections === 0 ? 'manual' : 'follow',
    });
    const text = await response.text();
    // An opaque redirect stands for the redirect answer itself.
    return wrapResponse(response, text, response.type === 'opaqueredirect' ? 302 : response.status);
  } catch (error) {
    throw failureOf(error, limit);
  } finally {
    limit.end();
  }
}

export function shellFetch(url: string, request: ShellRequest = {}): Promise<ShellResponse> {
  const s = shell();
  return s ? fetchThroughShell(s, url, request) : fetchInBrowser(url, request);
}
