import { describe, expect, it } from 'vitest';
import { settle } from '../testing/session';
import { FakeShell } from './fakeShell';
import { hasShell, invoke, listen, secretGet, secretSet, shellFetch } from './bridge';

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
    expect(shell.openRequests()).toBe(0);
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
