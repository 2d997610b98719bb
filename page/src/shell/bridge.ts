// The page's one way to the native shell: its commands, its events and its facilities (HTTP
// client, link opener, window operations). No other module touches the shell's globals, so a
// change of the shell's interface changes this file only. Without a shell (a plain browser) the
// commands reject, listening is a no-op and HTTP falls back to the web view's own fetch.

export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
}

// What the shell injects as window.__velmora before any page script runs.
interface ShellGlobal {
  invoke(name: string, args?: unknown): Promise<unknown>;
  listen(name: string, handler: (event: ShellEvent) => void): () => void;
}

function shell(): ShellGlobal | null {
  const candidate = (window as unknown as { __velmora?: unknown }).__velmora;
  if (candidate === null || typeof candidate !== 'object') return null;
  const s = candidate as Partial<ShellGlobal>;
  return typeof s.invoke === 'function' && typeof s.listen === 'function' ? (s as ShellGlobal) : null;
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

export type WindowOperation = 'show' | 'unminimize' | 'set_focus' | 'minimize' | 'toggle_maximize' | 'start_dragging';

export function windowOperation(operation: WindowOperation): Promise<void> {
  return invoke(`plugin:window|${operation}`, { label: 'main' }).then(() => undefined);
}

export function requestUserAttention(kind: 'informational' | 'critical'): Promise<void> {
  return invoke('plugin:window|request_user_attention', { label: 'main', value: kind }).then(() => undefined);
}

// ---------------------------------------------------------------------------------------------
// HTTP through the shell's client. Requests leave through the native side, limited to the
// tenants' service origins; the client's refusals (for example "url not allowed on the configured
// scope: ...") come back as the rejection's message.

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

function toBase64(bytes: Uint8Array): string {
  let binary = '';
  const chunk = 0x8000;
  for (let i = 0; i < bytes.length; i += chunk) {
    binary += String.fromCharCode(...bytes.subarray(i, i + chunk));
  }
  return btoa(binary);
}

function fromBase64(text: string): Uint8Array {
  const binary = atob(text);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}

function requestBody(body: ShellRequest['body']): Record<string, unknown> | null {
  if (body === undefined || body === null) return null;
  if (typeof body === 'string') return { text: body };
  return {
    multipart: body.map((field) => ({
      name: field.name,
      ...(field.bytes !== undefined ? { base64: toBase64(field.bytes) } : { text: field.text ?? '' }),
      ...(field.filename !== undefined ? { filename: field.filename } : {}),
      ...(field.contentType !== undefined ? { contentType: field.contentType } : {}),
    })),
  };
}

interface ResponseHead {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
}

function headerReader(pairs: readonly [string, string][]): ShellResponse['headers'] {
  return {
    get(name: string): string | null {
      const wanted = name.toLowerCase();
      const values = pairs.filter(([n]) => n.toLowerCase() === wanted).map(([, v]) => v);
      return values.length > 0 ? values.join(', ') : null;
    },
  };
}

async function fetchThroughShell(url: string, request: ShellRequest): Promise<ShellResponse> {
  const { signal } = request;
  if (signal?.aborted) throw abortError();
  const started = await invoke<{ id: number }>('plugin:http|fetch', {
    method: request.method ?? 'GET',
    url,
    headers: request.headers ?? {},
    body: requestBody(request.body),
    ...(request.maxRedirections !== undefined ? { maxRedirections: request.maxRedirections } : {}),
    ...(request.connectTimeoutMs !== undefined ? { connectTimeout: request.connectTimeoutMs } : {}),
  });
  const id = started.id;
  let cancelled = false;
  const cancel = () => {
    cancelled = true;
    invoke('plugin:http|fetch_cancel', { id }).catch(() => {});
  };
  if (signal?.aborted) cancel();
  signal?.addEventListener('abort', cancel, { once: true });
  const settle = async <T>(step: Promise<T>): Promise<T> => {
    try {
      const value = await step;
      if (cancelled) throw abortError();
      return value;
    } catch (error) {
      if (cancelled || (error instanceof Error && error.message === CANCELLED_TEXT)) throw abortError();
      throw error;
    }
  };
  try {
    const head = await settle(invoke<ResponseHead>('plugin:http|fetch_send', { id }));
    let body: Promise<string> | null = null;
    return {
      status: head.status,
      statusText: head.statusText,
      ok: head.status >= 200 && head.status < 300,
      url: head.url,
      headers: headerReader(head.headers),
      text: () => {
        body ??= settle(invoke<string>('plugin:http|fetch_read_body', { id }))
          .then((base64) => new TextDecoder().decode(fromBase64(base64)))
          .finally(() => signal?.removeEventListener('abort', cancel));
        return body;
      },
    };
  } catch (error) {
    signal?.removeEventListener('abort', cancel);
    throw error;
  }
}

// Outside the shell: the web view's fetch, with "manual" redirects standing for a limit of 0.
async function fetchInBrowser(url: string, request: ShellRequest): Promise<ShellResponse> {
  let body: BodyInit | undefined;
  if (typeof request.body === 'string') {
    body = request.body;
  } else if (request.body) {
    const form = new FormData();
    for (const field of request.body) {
      if (field.bytes !== undefined) {
        const blob = new Blob([field.bytes as BlobPart], field.contentType ? { type: field.contentType } : {});
        form.append(field.name, blob, field.filename ?? 'file');
      } else {
        form.append(field.name, field.text ?? '');
      }
    }
    body = form;
  }
  try {
    const response = await fetch(url, {
      method: request.method ?? 'GET',
      headers: request.headers ?? {},
      ...(body !== undefined ? { body } : {}),
      ...(request.signal ? { signal: request.signal } : {}),
      redirect: request.maxRedirections === 0 ? 'manual' : 'follow',
    });
    // An opaque redirect stands for the redirect answer itself.
    const status = response.type === 'opaqueredirect' ? 302 : response.status;
    return {
      status,
      statusText: response.statusText,
      ok: status >= 200 && status < 300,
      url: response.url,
      headers: { get: (name) => response.headers.get(name) },
      text: () => response.text(),
    };
  } catch (error) {
    if (request.signal?.aborted || (error instanceof Error && error.name === 'AbortError')) throw abortError();
    throw error;
  }
}

export function shellFetch(url: string, request: ShellRequest = {}): Promise<ShellResponse> {
  return hasShell() ? fetchThroughShell(url, request) : fetchInBrowser(url, request);
}
