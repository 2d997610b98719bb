import { afterEach, describe, expect, it, vi } from 'vitest';
import { settle } from '../testing/session';
import { FakeShell } from './fakeShell';
import {
  DEFAULT_TIMEOUT_MS,
  hasShell,
  invoke,
  listen,
  secretGet,
  secretSet,
  secretStorePersistent,
  shellFetch,
} from './bridge';

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

async function outcome(promise: Promise<{ status: number; text(): Promise<string> }>): Promise<string> {
  try {
    const response = await promise;
    return `${response.status} ${await response.text()}`;
  } catch (error) {
    return `${(error as Error).name}: ${(error as Error).message}`;
  }
}

describe('commands and events', () => {
  it("rejects with an Error carrying the shell's text", async () => {
    new FakeShell().install();
    await expect(invoke('no_such_command')).rejects.toThrow('Command no_such_command not found');
  });

  it('without a shell, commands reject and listening does nothing', async () => {
    expect(hasShell()).toBe(false);
    await expect(invoke('watcher_poll_now')).rejects.toThrow('The command channel is not available');
    const unlisten = listen('velmora://folders', () => {});
    expect(() => unlisten()).not.toThrow();
  });

  it('hands listeners the payload and stops after unlisten', () => {
    const shell = new FakeShell().install();
    const seen: unknown[] = [];
    const unlisten = listen<{ accountId: string }>('velmora://new-dedi', (p) => seen.push(p.accountId));
    shell.emit('velmora://new-dedi', { accountId: 'a' });
    unlisten();
    shell.emit('velmora://new-dedi', { accountId: 'b' });
    expect(seen).toEqual(['a']);
  });

  it('reaches the protected store through its two commands', async () => {
    const shell = new FakeShell().install();
    await secretSet('tokens', '{"a":"t"}');
    expect(await secretGet('tokens')).toBe('{"a":"t"}');
    await secretSet('tokens', null);
    expect(await secretGet('tokens')).toBeNull();
    expect(shell.commandCalls('secret_store_set')).toEqual([
      { name: 'tokens', value: '{"a":"t"}' },
      { name: 'tokens', value: null },
    ]);
  });

  it("reads the protected store's status, and fails on an answer without one", async () => {
    const shell = new FakeShell().install();
    expect(await secretStorePersistent()).toBe(true);
    shell.secretsPersistent = false;
    expect(await secretStorePersistent()).toBe(false);
    shell.onCommand('secret_store_status', () => null);
    await expect(secretStorePersistent()).rejects.toThrow('the protected store gave no status');
  });
});

describe('HTTP through the shell', () => {
  it('sends method, headers, text body and limits, and reads the answer', async () => {
    const shell = new FakeShell().install();
    shell.route('POST', '/echo', (req) => ({
      status: 201,
      headers: { 'X-Seen': req.headers.Accept ?? '' },
      body: { ok: true },
    }));
    const response = await shellFetch('https://mail.example.test/echo?x=1', {
      method: 'POST',
      headers: { Accept: 'application/json' },
      body: '{"a":1}',
      maxRedirections: 0,
      connectTimeoutMs: 15000,
    });
    expect(response.status).toBe(201);
    expect(response.ok).toBe(true);
    expect(response.headers.get('x-seen')).toBe('application/json');
    expect(response.headers.get('Content-Type')).toContain('application/json');
    expect(await response.text()).toBe('{"ok":true}');
    const [request] = shell.requests;
    expect(request?.body).toEqual({ text: '{"a":1}' });
    expect(request?.maxRedirections).toBe(0);
    expect(request?.connectTimeout).toBe(15000);
    expect(request?.timeout).toBe(DEFAULT_TIMEOUT_MS);
    expect(shell.openRequests()).toBe(0);
  });

  it('a request the shell leaves unanswered ends at its own limit as a time-out, and is cancelled there', async () => {
    const shell = new FakeShell().install();
    shell.hold('GET', '/silent', { body: {} });
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const result = outcome(shellFetch('https://mail.example.test/silent', { timeoutMs: 5_000 }));
    await vi.advanceTimersByTimeAsync(5_000);
    expect(await result).toBe('TimeoutError: The request timed out.');
    expect(shell.requests[0]?.timeout).toBe(5_000);
    expect(shell.cancelled.map((r) => r.path)).toEqual(['/silent']);
  });

  it("a failure the shell's own limit caused reads as a time-out, however the shell words it", async () => {
    const shell = new FakeShell().install();
    vi.useFakeTimers({ toFake: ['Date'] });
    shell.route('GET', '/slow', () => {
      vi.advanceTimersByTime(5_000);
      throw new Error('Operation timed out after 5001 milliseconds with 0 bytes received');
    });
    expect(await outcome(shellFetch('https://mail.example.test/slow', { timeoutMs: 5_000 }))).toBe(
      'TimeoutError: The request timed out.',
    );
  });

  it('sends form fields with files as multipart parts', async () => {
    const shell = new FakeShell().install();
    shell.route('POST', '/send', { body: {} });
    await shellFetch('https://mail.example.test/send', {
      method: 'POST',
      body: [
        { name: 'subject', text: 'Hi' },
        {
          name: 'attachments[]',
          bytes: new Uint8Array([0, 255, 1]),
          filename: 'a.bin',
          contentType: 'application/octet-stream',
        },
      ],
    });
    expect(shell.requests[0]?.body).toEqual({
      multipart: [
        { name: 'subject', text: 'Hi' },
        { name: 'attachments[]', base64: 'AP8B', filename: 'a.bin', contentType: 'application/octet-stream' },
      ],
    });
  });

  it('reads the body as UTF-8', async () => {
    const shell = new FakeShell().install();
    shell.route('GET', '/t', { body: 'Привет, ქართული' });
    const response = await shellFetch('https://mail.example.test/t');
    expect(await response.text()).toBe('Привет, ქართული');
  });

  it("passes the client's refusal on as the failure's text", async () => {
    const shell = new FakeShell().install();
    shell.allowedOrigins.push('https://mail.example.test');
    await expect(shellFetch('https://elsewhere.test/x')).rejects.toThrow(
      'url not allowed on the configured scope: https://elsewhere.test/x',
    );
  });

  it('a cancel before the answer ends the request and fails as AbortError', async () => {
    const shell = new FakeShell().install();
    const release = shell.hold('GET', '/slow', { body: { late: true } });
    const controller = new AbortController();
    const outcome = shellFetch('https://mail.example.test/slow', { signal: controller.signal }).then(
      () => 'resolved',
      (e: Error) => `${e.name}: ${e.message}`,
    );
    await settle();
    controller.abort();
    release();
    expect(await outcome).toBe('AbortError: Request cancelled');
    expect(shell.cancelled.map((r) => r.path)).toEqual(['/slow']);
    expect(shell.openRequests()).toBe(0);
  });

  it('a signal aborted before the call sends nothing', async () => {
    const shell = new FakeShell().install();
    const controller = new AbortController();
    controller.abort();
    await expect(shellFetch('https://mail.example.test/x', { signal: controller.signal })).rejects.toMatchObject({
      name: 'AbortError',
      message: 'Request cancelled',
    });
    expect(shell.requests).toHaveLength(0);
  });
});

describe('HTTP without a shell', () => {
  // The web view's fetch, as a service that takes the request and never answers: it ends only when
  // its signal is aborted.
  function silentFetch(): ReturnType<typeof vi.fn> {
    const fake = vi.fn(
      (_url: string, init: RequestInit) =>
        new Promise<Response>((_resolve, reject) => {
          init.signal?.addEventListener('abort', () =>
            reject(new DOMException('The operation was aborted.', 'AbortError')),
          );
        }),
    );
    vi.stubGlobal('fetch', fake);
    return fake;
  }

  it('ends a request that is never answered at its limit, as a time-out and not as a cancel', async () => {
    silentFetch();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    let settled = '';
    const result = outcome(shellFetch('https://mail.example.test/x', { timeoutMs: 2_000 })).then(
      (text) => (settled = text),
    );
    await vi.advanceTimersByTimeAsync(1_999);
    expect(settled).toBe('');
    await vi.advanceTimersByTimeAsync(1);
    expect(await result).toBe('TimeoutError: The request timed out.');
  });

  it("gives every request the default limit, and a caller's cancel stays a cancel", async () => {
    const fake = silentFetch();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const untimed = outcome(shellFetch('https://mail.example.test/a'));
    const controller = new AbortController();
    const cancelled = outcome(shellFetch('https://mail.example.test/b', { signal: controller.signal }));
    await vi.advanceTimersByTimeAsync(10);
    controller.abort();
    expect(await cancelled).toBe('AbortError: Request cancelled');
    await vi.advanceTimersByTimeAsync(DEFAULT_TIMEOUT_MS);
    expect(await untimed).toBe('TimeoutError: The request timed out.');
    expect(fake).toHaveBeenCalledTimes(2);
  });

  it('reads the body within the limit and stands an opaque redirect for the redirect answer', async () => {
    vi.stubGlobal(
      'fetch',
      vi.fn(async (_url: string, init: RequestInit) =>
        init.redirect === 'manual'
          ? Object.defineProperty(new Response(null, { status: 200 }), 'type', { value: 'opaqueredirect' })
          : new Response('{"ok":true}', { status: 200 }),
      ),
    );
    expect(await outcome(shellFetch('https://mail.example.test/a'))).toBe('200 {"ok":true}');
    expect(await outcome(shellFetch('https://mail.example.test/b', { maxRedirections: 0 }))).toBe('302 ');
  });
});
