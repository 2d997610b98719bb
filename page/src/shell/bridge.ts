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
  secretStoreGet: 'secret_store_get',
  secretStoreSet: 'secret_store_set',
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

// ---------------------------------------------------------------------------------------------
// Link opener and window operations.

export function openUrl(url: string): Promise<void> {
  return invoke('plugin:opener|open_url', { url }).then(() => undefined);
}

export type WindowOperation =
  'show' | 'unminimize' | 'set_focus' | 'minimize' | 'toggle_maximize' | 'close' | 'start_dragging';

export function windowOperation(operation: WindowOperation): Promise<void> {
  return invoke(`plugin:window|${operation}`, { label: 'main' }).then(() => undefined);
}

export function requestUserAttention(kind: 'informational' | 'critical'): Promise<void> {
  return invoke('plugin:window|request_user_attention', { label: 'main', value: kind }).then(() => undefined);
}

// ---------------------------------------------------------------------------------------------
// HTTP through the shell's client. Requests leave through the native side, limited to the
// tenants' service origins; the client's refusals (for example "url not allowed on the configured
// scope: ...") come back as the failure's message, a cancel as an AbortError.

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
}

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

// The body can be read more than once (a Response's only once).
function wrapResponse(response: Response, status: number = response.status): ShellResponse {
  let body: Promise<string> | null = null;
  return {
    status,
    statusText: response.statusText,
    ok: status >= 200 && status < 300,
    url: response.url,
    headers: { get: (name) => response.headers.get(name) },
    text: () => (body ??= response.text()),
  };
}

// Through the shell's client; its failures carry the shell's text.
async function fetchThroughShell(s: ShellGlobal, url: string, request: ShellRequest): Promise<ShellResponse> {
  if (request.signal?.aborted) throw abortError();
  const body = request.body;
  try {
    const response = await s.fetch(url, {
      method: request.method ?? 'GET',
      headers: request.headers ?? {},
      ...(body === undefined || body === null ? {} : { body: typeof body === 'string' ? body : formDataOf(body) }),
      ...(request.signal ? { signal: request.signal } : {}),
      ...(request.maxRedirections !== undefined ? { maxRedirections: request.maxRedirections } : {}),
      ...(request.connectTimeoutMs !== undefined ? { connectTimeout: request.connectTimeoutMs } : {}),
    });
    return wrapResponse(response);
  } catch (error) {
    if (nameOf(error) === 'AbortError') throw abortError();
    throw asError(messageOf(error));
  }
}

// Outside the shell: the web view's fetch, with "manual" redirects standing for a limit of 0.
async function fetchInBrowser(url: string, request: ShellRequest): Promise<ShellResponse> {
  let body: BodyInit | undefined;
  if (typeof request.body === 'string') body = request.body;
  else if (request.body) body = formDataOf(request.body);
  try {
    const response = await fetch(url, {
      method: request.method ?? 'GET',
      headers: request.headers ?? {},
      ...(body !== undefined ? { body } : {}),
      ...(request.signal ? { signal: request.signal } : {}),
      redirect: request.maxRedirections === 0 ? 'manual' : 'follow',
    });
    // An opaque redirect stands for the redirect answer itself.
    return wrapResponse(response, response.type === 'opaqueredirect' ? 302 : response.status);
  } catch (error) {
    if (request.signal?.aborted || nameOf(error) === 'AbortError') throw abortError();
    throw asError(messageOf(error));
  }
}

export function shellFetch(url: string, request: ShellRequest = {}): Promise<ShellResponse> {
  const s = shell();
  return s ? fetchThroughShell(s, url, request) : fetchInBrowser(url, request);
}
