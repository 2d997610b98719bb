// The native side as the page sees it, for a page in Chromium: the shell's own page script
// (src/platform/gtk/bridge.js) over a message channel that reaches this process. Here the
// program's commands are answered like the program answers them: the protected store keeps its
// values in this process (as the native store does without a Secret Service), the HTTP facility's
// four calls make real requests to the allowed origins only, and the watcher commands do nothing.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { BrowserContext } from 'playwright-core';

const bridgeScript = readFileSync(join(process.cwd(), '..', 'src', 'platform', 'gtk', 'bridge.js'), 'utf8');

// What WebKitGTK gives the shell's script: a message handler whose postMessage answers the reply.
// Messages are [capability, name, arguments]; the capability is the program's concern.
const channelScript = `
  window.webkit = { messageHandlers: { velmora: {
    postMessage: (message) => window.__velmoraTestChannel(message[1], message[2]),
  } } };
`;

interface Head {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
}

interface OpenRequest {
  url: string;
  controller: AbortController;
  response: Promise<Response>;
  cancelled: boolean;
}

const CANCELLED = 'Request cancelled';

function bodyOf(body: unknown): BodyInit | undefined {
  if (body === null || body === undefined || typeof body !== 'object') return undefined;
  const b = body as { text?: string; base64?: string; multipart?: Record<string, string>[] };
  if (typeof b.text === 'string') return b.text;
  if (typeof b.base64 === 'string') return Buffer.from(b.base64, 'base64');
  const form = new FormData();
  for (const part of b.multipart ?? []) {
    if (typeof part.base64 === 'string') {
      const blob = new Blob([Buffer.from(part.base64, 'base64')], part.contentType ? { type: part.contentType } : {});
      form.append(part.name ?? '', blob, part.filename ?? 'file');
    } else {
      form.append(part.name ?? '', part.text ?? '');
    }
  }
  return form;
}

export class ShellShim {
  readonly secrets = new Map<string, string>();
  // The shell's outbox folder, kept in this process: it outlives the page's reloads, as the
  // folder outlives the program's restarts. Entries by id; attachments by "id/index".
  readonly outbox = new Map<string, string>();
  readonly outboxFiles = new Map<string, Buffer>();
  readonly calls: { name: string; args: Record<string, unknown> }[] = [];
  private readonly open = new Map<number, OpenRequest>();
  private nextId = 1;

  // The origins the HTTP client may reach (the tenant origins of a real build), and origins that
  // stand for another one: the build's default service address answered by a test's service.
  constructor(
    private readonly allowedOrigins: string[],
    private readonly aliases: Readonly<Record<string, string>> = {},
  ) {}

  async attach(context: BrowserContext): Promise<void> {
    await context.exposeBinding('__velmoraTestChannel', (_source, name: string, argsText: string) =>
      this.answer(name, argsText),
    );
    await context.addInitScript({ content: `${channelScript}\n${bridgeScript}` });
  }

  // Requests started and not yet read to the end or cancelled.
  openRequests(): string[] {
    return [...this.open.values()].filter((r) => !r.cancelled).map((r) => r.url);
  }

  commandCalls(name: string): Record<string, unknown>[] {
    return this.calls.filter((c) => c.name === name).map((c) => c.args);
  }

  private async answer(name: string, argsText: string): Promise<string> {
    const args = JSON.parse(argsText) as Record<string, unknown>;
    this.calls.push({ name, args });
    try {
      return JSON.stringify({ ok: true, value: (await this.run(name, args)) ?? null });
    } catch (error) {
      return JSON.stringify({ ok: false, error: typeof error === 'string' ? error : String((error as Error).message) });
    }
  }

  // Answers a test gives for other facilities (the updater, process control), by command name.
  readonly handlers = new Map<string, (args: Record<string, unknown>) => unknown>();
  // Whether the program starts at login, as the desktop's entry says.
  startsAtLogin = false;

  private run(name: string, args: Record<string, unknown>): unknown {
    const handler = this.handlers.get(name);
    if (handler) return handler(args);
    switch (name) {
      case 'secret_store_get':
        return this.secrets.get(String(args.name)) ?? null;
      case 'secret_store_set':
        if (args.value === null) this.secrets.delete(String(args.name));
        else this.secrets.set(String(args.name), String(args.value));
        return null;
      case 'secret_store_status':
        // Like the native store without a Secret Service: the values live for this run only.
        return { persistent: false };
      case 'watcher_configure':
      case 'watcher_poll_now':
      case 'watcher_set_unread':
      case 'watcher_clear_unread':
      case 'watcher_clear_all_unread':
      case 'plugin:opener|open_url':
      case 'plugin:window|unminimize':
      case 'plugin:window|show':
      case 'plugin:window|set_focus':
      case 'plugin:window|minimize':
      case 'plugin:window|toggle_maximize':
      case 'plugin:window|close':
      case 'plugin:window|start_dragging':
      case 'plugin:window|internal_toggle_maximize':
      case 'plugin:webview|set_spell_checking_languages':
      case 'plugin:background|set_texts':
        return null;
      case 'plugin:autostart|is_enabled':
        return this.startsAtLogin;
      case 'plugin:autostart|enable':
      case 'plugin:autostart|disable':
        this.startsAtLogin = name === 'plugin:autostart|enable';
        return null;
      case 'plugin:http|fetch':
        return this.fetch(args);
      case 'plugin:http|fetch_send':
        return this.send(Number(args.id));
      case 'plugin:http|fetch_read_body':
        return this.readBody(Number(args.id));
      case 'plugin:http|fetch_cancel':
      case 'plugin:http|fetch_cancel_body':
        return this.cancel(Number(args.id));
      case 'plugin:http|fetch_progress':
        // Node's fetch tells nothing of an upload's progress.
        throw 'the upload progress is not known here';
      case 'plugin:outbox|list':
        return [...this.outbox].map(([id, entry]) => ({ id, entry }));
      case 'plugin:outbox|save':
        this.outbox.set(String(args.id), String(args.entry));
        return null;
      case 'plugin:outbox|write': {
        const key = `${String(args.id)}/${Number(args.index)}`;
        const before = Number(args.offset) === 0 ? Buffer.alloc(0) : (this.outboxFiles.get(key) ?? Buffer.alloc(0));
        if (before.length !== Number(args.offset)) throw `attachment holds ${before.length} bytes`;
        this.outboxFiles.set(key, Buffer.concat([before, Buffer.from(String(args.data), 'base64')]));
        return null;
      }
      case 'plugin:outbox|read': {
        const file = this.outboxFiles.get(`${String(args.id)}/${Number(args.index)}`);
        if (!file) throw 'no such attachment';
        const offset = Number(args.offset);
        return file.subarray(offset, offset + Number(args.length)).toString('base64');
      }
      case 'plugin:outbox|remove':
        this.outbox.delete(String(args.id));
        for (const key of [...this.outboxFiles.keys()])
          if (key.startsWith(`${String(args.id)}/`)) this.outboxFiles.delete(key);
        return null;
      default:
        throw `Command ${name} not found`;
    }
  }

  private fetch(args: Record<string, unknown>): { id: number } {
    let url = String(args.url);
    let origin = '';
    try {
      origin = new URL(url).origin;
    } catch {
      origin = '';
    }
    if (!this.allowedOrigins.includes(origin)) throw `url not allowed on the configured scope: ${url}`;
    const alias = this.aliases[origin];
    if (alias) url = alias + url.slice(origin.length);
    const headers = new Headers();
    const given = args.headers;
    if (Array.isArray(given)) for (const [n, v] of given as [string, string][]) headers.append(n, v);
    else if (given && typeof given === 'object')
      for (const [n, v] of Object.entries(given)) headers.append(n, String(v));
    const controller = new AbortController();
    const body = bodyOf(args.body);
    const response = fetch(url, {
      method: String(args.method ?? 'GET'),
      headers,
      ...(body !== undefined ? { body } : {}),
      redirect: args.maxRedirections === 0 ? 'manual' : 'follow',
      signal: controller.signal,
    });
    response.catch(() => {});
    const id = this.nextId++;
    this.open.set(id, { url, controller, response, cancelled: false });
    return { id };
  }

  private entry(id: number): OpenRequest {
    const entry = this.open.get(id);
    if (!entry) throw `no request ${id}`;
    if (entry.cancelled) throw CANCELLED;
    return entry;
  }

  private async send(id: number): Promise<Head> {
    const entry = this.entry(id);
    try {
      const response = await entry.response;
      if (entry.cancelled) throw CANCELLED;
      return {
        status: response.status,
        statusText: response.statusText,
        url: response.url,
        headers: [...response.headers],
      };
    } catch (error) {
      if (entry.cancelled) throw CANCELLED;
      throw error instanceof Error ? error.message : String(error);
    }
  }

  private async readBody(id: number): Promise<string> {
    const entry = this.entry(id);
    try {
      const bytes = Buffer.from(await (await entry.response).arrayBuffer());
      if (entry.cancelled) throw CANCELLED;
      this.open.delete(id);
      return bytes.toString('base64');
    } catch (error) {
      if (entry.cancelled) throw CANCELLED;
      throw error instanceof Error ? error.message : String(error);
    }
  }

  private cancel(id: number): null {
    const entry = this.open.get(id);
    if (entry && !entry.cancelled) {
      entry.cancelled = true;
      entry.controller.abort();
    }
    return null;
  }
}
