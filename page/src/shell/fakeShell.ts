// A stand-in for the native shell in unit tests: installs window.__velmora with the same
// invoke / listen / fetch interface, answers the program's commands from handlers the test sets,
// keeps the protected store in memory, and answers HTTP requests from routes keyed by method and
// path, with answers a test can hold back and release. A route that throws stands for a failure
// of the shell's client (its text is the failure's message, as the shell gives it).

export interface FakeHttpRequest {
  method: string;
  url: string;
  path: string;
  query: URLSearchParams;
  headers: Record<string, string>;
  body: { text?: string; multipart?: Record<string, unknown>[] } | null;
  maxRedirections?: number;
  connectTimeout?: number;
  // The total limit the page gave the shell's client (it does not act on it here).
  timeout?: number;
}

export interface FakeHttpAnswer {
  status?: number;
  headers?: Record<string, string>;
  // A value other than text is sent as JSON with its content type.
  body?: unknown;
}

export type FakeRoute = (request: FakeHttpRequest) => FakeHttpAnswer | Promise<FakeHttpAnswer>;

type CommandHandler = (args: Record<string, unknown>) => unknown;

export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(reason: unknown): void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// The bytes of a file part, read the way the page's engine can (jsdom's Blob has no arrayBuffer).
function base64Of(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const bytes = new Uint8Array(reader.result as ArrayBuffer);
      let binary = '';
      for (const b of bytes) binary += String.fromCharCode(b);
      resolve(btoa(binary));
    };
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(blob);
  });
}

export class FakeShell {
  readonly calls: { name: string; args: Record<string, unknown> }[] = [];
  readonly requests: FakeHttpRequest[] = [];
  readonly secrets = new Map<string, string>();
  // Set to a text to make every secret_store_set fail with it.
  secretSetFailure: string | null = null;
  // What secret_store_status says: whether the store's values outlive the run.
  secretsPersistent = true;
  // Whether the program starts at login, as the desktop's entry says.
  startsAtLogin = false;
  // URLs that start with one of these are refused like the shell's scope refuses them.
  readonly allowedOrigins: string[] = [];

  private readonly commands = new Map<string, CommandHandler>();
  private readonly routes = new Map<string, FakeRoute>();
  private readonly listeners = new Map<string, Set<(event: { event: string; payload: unknown }) => void>>();
  private pending = 0;
  readonly cancelled: FakeHttpRequest[] = [];

  constructor() {
    this.commands.set('secret_store_get', (args) => this.secrets.get(String(args.name)) ?? null);
    this.commands.set('secret_store_set', (args) => {
      if (this.secretSetFailure !== null) throw this.secretSetFailure;
      if (args.value === null) this.secrets.delete(String(args.name));
      else this.secrets.set(String(args.name), String(args.value));
      return null;
    });
    this.commands.set('secret_store_status', () => ({ persistent: this.secretsPersistent }));
    this.commands.set('plugin:autostart|is_enabled', () => this.startsAtLogin);
    this.commands.set('plugin:autostart|enable', () => {
      this.startsAtLogin = true;
      return null;
    });
    this.commands.set('plugin:autostart|disable', () => {
      this.startsAtLogin = false;
      return null;
    });
    for (const name of [
      'watcher_configure',
      'watcher_poll_now',
      'watcher_set_unread',
      'watcher_clear_unread',
      'watcher_clear_all_unread',
      'plugin:opener|open_url',
      'plugin:window|show',
      'plugin:window|unminimize',
      'plugin:window|set_focus',
      'plugin:window|minimize',
      'plugin:window|toggle_maximize',
      'plugin:window|close',
      'plugin:window|request_user_attention',
      'plugin:webview|set_spell_checking_languages',
      'plugin:background|set_texts',
    ]) {
      this.commands.set(name, () => null);
    }
  }

  install(): this {
    const invoke = (name: string, args?: unknown) => this.invoke(name, (args ?? {}) as Record<string, unknown>);
    const listen = (name: string, handler: (event: { event: string; payload: unknown }) => void) =>
      this.listen(name, handler);
    const fetch = (url: string, init: Record<string, unknown>) => this.fetch(url, init ?? {});
    Object.defineProperty(window, '__velmora', {
      value: { invoke, listen, fetch },
      configurable: true,
      writable: true,
    });
    return this;
  }

  static uninstall(): void {
    delete (window as unknown as { __velmora?: unknown }).__velmora;
  }

  onCommand(name: string, handler: CommandHandler): void {
    this.commands.set(name, handler);
  }

  // Routes by "METHOD /path" (the path without the query).
  route(method: string, path: string, answer: FakeRoute | FakeHttpAnswer): void {
    this.routes.set(`${method.toUpperCase()} ${path}`, typeof answer === 'function' ? answer : () => answer);
  }

  // Holds the next answers of a route until the returned function is called.
  hold(method: string, path: string, answer: FakeHttpAnswer): () => void {
    const gate = deferred<void>();
    this.route(method, path, async () => {
      await gate.promise;
      return answer;
    });
    return () => gate.resolve();
  }

  emit(name: string, payload: unknown): void {
    for (const handler of [...(this.listeners.get(name) ?? [])]) handler({ event: name, payload });
  }

  listenerCount(name: string): number {
    return this.listeners.get(name)?.size ?? 0;
  }

  commandCalls(name: string): Record<string, unknown>[] {
    return this.calls.filter((c) => c.name === name).map((c) => c.args);
  }

  // Requests started and not yet answered, failed or cancelled.
  openRequests(): number {
    return this.pending;
  }

  private listen(name: string, handler: (event: { event: string; payload: unknown }) => void): () => void {
    let set = this.listeners.get(name);
    if (!set) {
      set = new Set();
      this.listeners.set(name, set);
    }
    set.add(handler);
    return () => set.delete(handler);
  }

  private async invoke(name: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ name, args });
    await Promise.resolve();
    const handler = this.commands.get(name);
    // The shell rejects with a bare text, as the real one does.
    if (!handler) throw `Command ${name} not found`;
    return handler(args);
  }

  private async requestOf(url: string, init: Record<string, unknown>): Promise<FakeHttpRequest> {
    const parsed = new URL(url);
    const headers: Record<string, string> = {};
    const given = init.headers;
    if (given instanceof Headers) given.forEach((value, name) => (headers[name] = value));
    else if (given && typeof given === 'object') Object.assign(headers, given);
    let body: FakeHttpRequest['body'] = null;
    if (typeof init.body === 'string') {
      body = { text: init.body };
    } else if (init.body instanceof FormData) {
      const multipart: Record<string, unknown>[] = [];
      for (const [name, value] of init.body.entries()) {
        if (typeof value === 'string') multipart.push({ name, text: value });
        else multipart.push({ name, base64: await base64Of(value), filename: value.name, contentType: value.type });
      }
      body = { multipart };
    }
    return {
      method: String(init.method ?? 'GET').toUpperCase(),
      url,
      path: parsed.pathname,
      query: parsed.searchParams,
      headers,
      body,
      ...(typeof init.maxRedirections === 'number' ? { maxRedirections: init.maxRedirections } : {}),
      ...(typeof init.connectTimeout === 'number' ? { connectTimeout: init.connectTimeout } : {}),
      ...(typeof init.timeout === 'number' ? { timeout: init.timeout } : {}),
    };
  }

  private async fetch(url: string, init: Record<string, unknown>): Promise<Response> {
    const signal = init.signal instanceof AbortSignal ? init.signal : null;
    const cancelled = () => new DOMException('Request cancelled', 'AbortError');
    if (signal?.aborted) throw cancelled();
    if (this.allowedOrigins.length > 0 && !this.allowedOrigins.some((o) => url === o || url.startsWith(`${o}/`))) {
      throw new TypeError(`url not allowed on the configured scope: ${url}`);
    }
    const request = await this.requestOf(url, init);
    this.requests.push(request);
    const route = this.routes.get(`${request.method} ${request.path}`);
    this.pending += 1;
    let onAbort = () => {};
    try {
      const answer = await new Promise<FakeHttpAnswer>((resolve, reject) => {
        onAbort = () => {
          this.cancelled.push(request);
          reject(cancelled());
        };
        signal?.addEventListener('abort', onAbort, { once: true });
        Promise.resolve()
          .then(() => (route ? route(request) : { status: 404, body: { error: 'Not found' } }))
          .then(resolve, (failure: unknown) =>
            reject(new TypeError(failure instanceof Error ? failure.message : String(failure))),
          );
      });
      const status = answer.status ?? 200;
      const headers = new Headers(answer.headers ?? {});
      const text =
        answer.body === undefined ? '' : typeof answer.body === 'string' ? answer.body : JSON.stringify(answer.body);
      if (typeof answer.body !== 'string' && answer.body !== undefined && !headers.has('content-type')) {
        headers.set('content-type', 'application/json; charset=utf-8');
      }
      const nullBody = [101, 103, 204, 205, 304].includes(status);
      // Bytes, so that a text answer carries no content type unless the route gives one.
      const response = new Response(nullBody ? null : new TextEncoder().encode(text), { status, headers });
      Object.defineProperty(response, 'url', { value: url });
      return response;
    } finally {
      this.pending -= 1;
      signal?.removeEventListener('abort', onAbort);
    }
  }
}
