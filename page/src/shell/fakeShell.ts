// A stand-in for the native shell in unit tests: installs window.__velmora with the same
// invoke/listen interface, answers the program's commands from handlers the test sets, keeps the
// protected store in memory, and answers the HTTP facility's four calls from routes keyed by
// method and path, with answers a test can hold back and release.

export interface FakeHttpRequest {
  method: string;
  url: string;
  path: string;
  query: URLSearchParams;
  headers: Record<string, string>;
  body: { text?: string; base64?: string; multipart?: Record<string, unknown>[] } | null;
  maxRedirections?: number;
  connectTimeout?: number;
}

export interface FakeHttpAnswer {
  status?: number;
  headers?: Record<string, string>;
  // A value other than text is sent as JSON with its content type.
  body?: unknown;
}

export type FakeRoute = (request: FakeHttpRequest) => FakeHttpAnswer | Promise<FakeHttpAnswer>;

type CommandHandler = (args: Record<string, unknown>) => unknown;

interface OpenRequest {
  request: FakeHttpRequest;
  answer: Promise<FakeHttpAnswer>;
  cancelled: boolean;
  rejectCancelled: (() => void)[];
}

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

function bytesToBase64(text: string): string {
  const bytes = new TextEncoder().encode(text);
  let binary = '';
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary);
}

export class FakeShell {
  readonly calls: { name: string; args: Record<string, unknown> }[] = [];
  readonly requests: FakeHttpRequest[] = [];
  readonly secrets = new Map<string, string>();
  // Set to a text to make every secret_store_set fail with it.
  secretSetFailure: string | null = null;
  // URLs that start with one of these are refused like the shell's scope refuses them.
  readonly allowedOrigins: string[] = [];

  private readonly commands = new Map<string, CommandHandler>();
  private readonly routes = new Map<string, FakeRoute>();
  private readonly listeners = new Map<string, Set<(event: { event: string; payload: unknown }) => void>>();
  private readonly open = new Map<number, OpenRequest>();
  private nextId = 1;

  constructor() {
    this.commands.set('secret_store_get', (args) => this.secrets.get(String(args.name)) ?? null);
    this.commands.set('secret_store_set', (args) => {
      if (this.secretSetFailure !== null) throw this.secretSetFailure;
      if (args.value === null) this.secrets.delete(String(args.name));
      else this.secrets.set(String(args.name), String(args.value));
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
      'plugin:window|request_user_attention',
    ]) {
      this.commands.set(name, () => null);
    }
  }

  install(): this {
    const invoke = (name: string, args?: unknown) => this.invoke(name, (args ?? {}) as Record<string, unknown>);
    const listen = (name: string, handler: (event: { event: string; payload: unknown }) => void) =>
      this.listen(name, handler);
    Object.defineProperty(window, '__velmora', {
      value: { invoke, listen },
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

  // Requests started and neither read to the end nor cancelled.
  openRequests(): number {
    return [...this.open.values()].filter((entry) => !entry.cancelled).length;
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
    // A handler the test set wins, also over the HTTP facility's own calls.
    const override = name.startsWith('plugin:http|') ? this.commands.get(name) : undefined;
    if (override) return override(args);
    switch (name) {
      case 'plugin:http|fetch':
        return this.fetch(args);
      case 'plugin:http|fetch_send':
        return this.send(Number(args.id));
      case 'plugin:http|fetch_read_body':
        return this.readBody(Number(args.id));
      case 'plugin:http|fetch_cancel':
      case 'plugin:http|fetch_cancel_body':
        return this.cancel(Number(args.id));
      default: {
        const handler = this.commands.get(name);
        // The shell rejects with a bare text, as the real one does.
        if (!handler) throw `Command ${name} not found`;
        return handler(args);
      }
    }
  }

  private fetch(args: Record<string, unknown>): { id: number } {
    const url = String(args.url);
    if (this.allowedOrigins.length > 0 && !this.allowedOrigins.some((o) => url === o || url.startsWith(`${o}/`))) {
      throw `url not allowed on the configured scope: ${url}`;
    }
    const parsed = new URL(url);
    const request: FakeHttpRequest = {
      method: String(args.method ?? 'GET'),
      url,
      path: parsed.pathname,
      query: parsed.searchParams,
      headers: { ...((args.headers ?? {}) as Record<string, string>) },
      body: (args.body ?? null) as FakeHttpRequest['body'],
      ...(typeof args.maxRedirections === 'number' ? { maxRedirections: args.maxRedirections } : {}),
      ...(typeof args.connectTimeout === 'number' ? { connectTimeout: args.connectTimeout } : {}),
    };
    this.requests.push(request);
    const route = this.routes.get(`${request.method.toUpperCase()} ${request.path}`);
    const answer = route
      ? Promise.resolve().then(() => route(request))
      : Promise.resolve<FakeHttpAnswer>({ status: 404, body: { error: 'Not found' } });
    const id = this.nextId++;
    this.open.set(id, { request, answer, cancelled: false, rejectCancelled: [] });
    return { id };
  }

  private waitOrCancel<T>(id: number, step: (answer: FakeHttpAnswer) => T): Promise<T> {
    const entry = this.open.get(id);
    if (!entry) return Promise.reject(`no request ${id}`);
    if (entry.cancelled) return Promise.reject('Request cancelled');
    return new Promise<T>((resolve, reject) => {
      entry.rejectCancelled.push(() => reject('Request cancelled'));
      entry.answer.then(
        (answer) => {
          if (entry.cancelled) return;
          try {
            resolve(step(answer));
          } catch (error) {
            reject(error);
          }
        },
        (error: unknown) => {
          if (!entry.cancelled) reject(error instanceof Error ? error.message : error);
        },
      );
    });
  }

  private send(id: number): Promise<unknown> {
    return this.waitOrCancel(id, (answer) => {
      const headers: [string, string][] = Object.entries(answer.headers ?? {});
      const isText = typeof answer.body === 'string' || answer.body === undefined;
      if (!isText && !headers.some(([n]) => n.toLowerCase() === 'content-type')) {
        headers.push(['content-type', 'application/json; charset=utf-8']);
      }
      return { status: answer.status ?? 200, statusText: '', url: this.open.get(id)?.request.url ?? '', headers };
    });
  }

  private readBody(id: number): Promise<unknown> {
    return this.waitOrCancel(id, (answer) => {
      this.open.delete(id);
      const body = answer.body;
      const text = body === undefined ? '' : typeof body === 'string' ? body : JSON.stringify(body);
      return bytesToBase64(text);
    });
  }

  private cancel(id: number): null {
    const entry = this.open.get(id);
    if (entry) {
      // Remembered as cancelled, so that later calls for it are refused the same way.
      entry.cancelled = true;
      for (const reject of entry.rejectCancelled) reject();
    }
    return null;
  }
}
