import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { navigation } from '../core/navigation';
import { ADA, BASE, GRACE, LINUS, fixture, settle, signedIn } from '../testing/session';
import { setLocale } from '../core/locale';
import { accountToken, activateAccount, activeAccountId, listAccounts, removeAccount } from '../session/accounts';
import { loadTokenVault, resetTokenVaultForTests } from '../session/tokenVault';
import { deferred, type FakeShell } from '../shell/fakeShell';
import { peekRecord, saveList, saveQuota } from './cache';
import {
  API_TIMEOUT_MS,
  SEND_TIMEOUT_MS,
  SEND_WITH_FILES_TIMEOUT_MS,
  cancelAccountGets,
  cancelPendingGets,
  dediRequest,
  errorDetail,
  isAbortError,
  sendMessage,
} from './request';

let loads: string[];
let authLost: number;
const onAuthLost = () => {
  authLost += 1;
};

beforeEach(() => {
  loads = [];
  authLost = 0;
  vi.spyOn(navigation, 'load').mockImplementation((path) => {
    loads.push(path);
  });
  window.addEventListener('velmora:auth-lost', onAuthLost);
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  window.removeEventListener('velmora:auth-lost', onAuthLost);
});

async function outcome(promise: Promise<unknown>): Promise<string> {
  try {
    return `ok ${JSON.stringify(await promise)}`;
  } catch (error) {
    return `${(error as Error).name}: ${(error as Error).message}`;
  }
}

describe('answers', () => {
  const longText = 'x'.repeat(400);
  it.each([
    ['JSON', { status: 200, body: { a: 1 } }, 'ok {"a":1}'],
    ['204', { status: 204 }, 'ok null'],
    ['200 with an empty body', { status: 200, body: '', headers: { 'Content-Type': 'application/json' } }, 'ok null'],
    ['200 with an empty HTML body', { status: 200, body: '', headers: { 'Content-Type': 'text/html' } }, 'ok null'],
    [
      '200 labelled HTML',
      { status: 200, body: '<html></html>', headers: { 'Content-Type': 'text/html; charset=utf-8' } },
      'Error: Expected JSON from /messages?folder=INBOX&page=1, got text/html; charset=utf-8',
    ],
    [
      '200 with no type',
      { status: 200, body: 'hello' },
      'Error: Expected JSON from /messages?folder=INBOX&page=1, got unknown',
    ],
    [
      'JSON label, broken body',
      { status: 200, body: '{"a":', headers: { 'Content-Type': 'application/json' } },
      'Error: Invalid JSON from /messages?folder=INBOX&page=1',
    ],
    ["an error with the service's error", { status: 500, body: { error: ' Boom ' } }, 'Error: Request failed: Boom'],
    ['an error with a message only', { status: 400, body: { message: 'Bad page' } }, 'Error: Request failed: Bad page'],
    ['an error with JSON that says nothing', { status: 400, body: { code: 'x' } }, 'Error: Request failed: HTTP 400'],
    [
      'an error with an HTML body',
      { status: 502, body: '<html>Bad gateway</html>' },
      'Error: Request failed: HTTP 502',
    ],
    ['an error with a short text body', { status: 429, body: 'slow down' }, 'Error: Request failed: slow down'],
    ['an error with 400 characters of text', { status: 500, body: longText }, 'Error: Request failed: HTTP 500'],
    ['an error with an empty body', { status: 503, body: '' }, 'Error: Request failed: HTTP 503'],
  ])('%s', async (_what, answer, expected) => {
    const shell = await signedIn(ADA);
    shell.route('GET', '/api/dedi/messages', answer);
    expect(await outcome(dediRequest('/messages?folder=INBOX&page=1'))).toBe(expected);
  });

  it("reads the service's words the same way for every failure", () => {
    expect(errorDetail(500, '  {"error":"", "message":" m "} ')).toBe('m');
    expect(errorDetail(500, '[1,2]')).toBe('HTTP 500');
  });
});

describe('requests', () => {
  it("carry the bearer token, JSON headers and no redirects, to the active account's base URL", async () => {
    const shell = await signedIn(ADA, LINUS);
    shell.route('POST', '/api/dedi/action/read', { body: { success: true } });
    await dediRequest('/action/read', { method: 'post', body: '{"read":true}' });
    const [request] = shell.requests;
    expect(request?.url).toBe(`${LINUS.apiBaseUrl}/api/dedi/action/read`);
    expect(request?.method).toBe('POST');
    expect(request?.maxRedirections).toBe(0);
    expect(request?.headers).toEqual({
      Accept: 'application/json',
      Authorization: 'Bearer tok-linus',
      'Content-Type': 'application/json',
    });
  });

  it("keep the caller's headers and send no content type without a body", async () => {
    const shell = await signedIn(ADA);
    shell.route('POST', '/api/dedi/cache/clear', { status: 204 });
    await dediRequest('/cache/clear', { method: 'POST', headers: { accept: 'text/plain', 'X-Trace': '1' } });
    await dediRequest('/cache/clear', { method: 'POST', body: 'a=1', headers: { 'content-type': 'text/plain' } });
    expect(shell.requests[0]?.headers).toEqual({
      Accept: 'application/json',
      accept: 'text/plain',
      'X-Trace': '1',
      Authorization: 'Bearer tok-ada',
    });
    expect(shell.requests[1]?.headers['content-type']).toBe('text/plain');
    expect(shell.requests[1]?.headers['Content-Type']).toBeUndefined();
  });

  it.each([
    [
      "the shell's refusal",
      'url not allowed on the configured scope: https://x',
      'Error: Cannot reach the mail server: url not allowed on the configured scope: https://x',
    ],
    ['a failure without text', '', 'Error: Cannot reach the mail server: Network request failed'],
  ])('report a transport failure: %s', async (_what, failure, expected) => {
    const shell = await signedIn(ADA);
    shell.route('GET', '/api/dedi/folders', () => {
      throw failure;
    });
    expect(await outcome(dediRequest('/folders'))).toBe(expected);
  });
});

describe('session expiry', () => {
  it.each([401, 302])(
    '%s from the active account of two: that account goes and the page reloads at /inbox',
    async (status) => {
      const shell = await signedIn(GRACE, ADA);
      saveQuota(null);
      shell.route('GET', '/api/dedi/folders', { status, body: status === 302 ? '' : { error: 'expired' } });
      expect(await outcome(dediRequest('/folders'))).toBe('Error: Session expired. Please log in again.');
      expect(listAccounts().map((a) => a.accountId)).toEqual(['acc-grace']);
      expect(accountToken('acc-ada')).toBeNull();
      expect(window.localStorage.getItem('velmora.desktop.mailcache.v1:acc-ada')).toBeNull();
      expect(loads).toEqual(['/inbox']);
      expect(authLost).toBe(0);
    },
  );

  it('of the last account: everything is signed out and auth-lost is sent', async () => {
    const shell = await signedIn(ADA);
    shell.route('GET', '/api/dedi/user', { status: 401, body: { error: 'expired' } });
    expect(await outcome(dediRequest('/user'))).toBe('Error: Session expired. Please log in again.');
    expect(listAccounts()).toEqual([]);
    expect(loads).toEqual([]);
    expect(authLost).toBe(1);
  });

  it('two refused requests of one account remove that account only', async () => {
    const shell = await signedIn(GRACE, ADA);
    shell.route('POST', '/api/dedi/action/read', { status: 401, body: { error: 'expired' } });
    const results = await Promise.all([
      outcome(dediRequest('/action/read', { method: 'POST' })),
      outcome(dediRequest('/action/read', { method: 'POST' })),
    ]);
    expect(results).toEqual([
      'Error: Session expired. Please log in again.',
      'Error: Session expired. Please log in again.',
    ]);
    expect(listAccounts().map((a) => a.accountId)).toEqual(['acc-grace']);
    expect(loads).toEqual(['/inbox']);
  });

  it('a refused request of an account no longer active removes it without a reload', async () => {
    const shell = await signedIn(GRACE, ADA);
    const release = shell.hold('POST', '/api/dedi/action/read', { status: 401, body: { error: 'expired' } });
    const pending = outcome(dediRequest('/action/read', { method: 'POST' }));
    await settle();
    activateAccount('acc-grace');
    release();
    expect(await pending).toBe('Error: Session expired. Please log in again.');
    expect(activeAccountId()).toBe('acc-grace');
    expect(listAccounts().map((a) => a.accountId)).toEqual(['acc-grace']);
    expect(loads).toEqual([]);
  });
});

// The page may show a mailbox's cached view before the protected store's first read has answered:
// its requests wait for the read. A mailbox the read has no token for was never signed in here, so
// nothing of its view reaches the service, and nothing of it is removed or reloaded.
describe('before the protected store has answered', () => {
  async function slowStore(stored: Record<string, string>): Promise<{ shell: FakeShell; release: () => void }> {
    const shell = await signedIn(GRACE, ADA);
    shell.secrets.set('tokens', JSON.stringify(stored));
    resetTokenVaultForTests();
    const held = deferred<void>();
    shell.onCommand('secret_store_get', async (args) => {
      const value = shell.secrets.get(String(args.name)) ?? null;
      await held.promise;
      return value;
    });
    void loadTokenVault();
    return { shell, release: () => held.resolve() };
  }

  const calls: [string, () => Promise<unknown>][] = [
    ['a GET', () => dediRequest('/folders')],
    ['a POST', () => dediRequest('/action/read', { method: 'POST', body: '{}' })],
    ['sending', () => sendMessage([['to', 'g@x']])],
  ];

  it.each(calls)('%s of a mailbox the store has a token for carries it', async (_what, call) => {
    const { shell, release } = await slowStore({ 'acc-ada': 'tok-ada', 'acc-grace': 'tok-grace' });
    shell.route('GET', '/api/dedi/folders', { body: [] });
    shell.route('POST', '/api/dedi/action/read', { body: { success: true } });
    shell.route('POST', '/api/mobile/dedi/send', { body: { success: true } });
    const pending = outcome(call());
    await settle();
    expect(shell.requests).toEqual([]);
    release();
    expect(await pending).toMatch(/^ok /);
    expect(shell.requests.map((r) => r.headers.Authorization)).toEqual(['Bearer tok-ada']);
  });

  it.each(calls)(
    '%s of a mailbox the store has no token for goes nowhere, and nothing is removed',
    async (_what, call) => {
      const { shell, release } = await slowStore({ 'acc-grace': 'tok-grace' });
      shell.route('GET', '/api/dedi/folders', { status: 401, body: { error: 'no token' } });
      shell.route('POST', '/api/dedi/action/read', { status: 401, body: { error: 'no token' } });
      shell.route('POST', '/api/mobile/dedi/send', { status: 401, body: { error: 'no token' } });
      const pending = outcome(call());
      release();
      expect(await pending).toMatch(/^AbortError: /);
      expect(shell.requests).toEqual([]);
      expect(listAccounts().map((a) => a.accountId)).toEqual(['acc-grace', 'acc-ada']);
      expect(loads).toEqual([]);
      expect(authLost).toBe(0);
    },
  );
});

describe('cancelling', () => {
  it.each([
    ['an AbortError', Object.assign(new Error('x'), { name: 'AbortError' }), true],
    ["the browser's DOMException", new DOMException('The operation was aborted.', 'AbortError'), true],
    ["a failure carrying the shell's cancel text", new Error('Request cancelled'), true],
    ['a thrown plain object named AbortError', { name: 'AbortError' }, true],
    ['a time limit', Object.assign(new Error('The request timed out.'), { name: 'TimeoutError' }), false],
    ['a service failure', new Error('Request failed: 500'), false],
    ['a text', 'Request cancelled', false],
    ['nothing', null, false],
  ])('tells a cancel from a failure: %s', (_name, error, cancelled) => {
    expect(isAbortError(error)).toBe(cancelled);
  });

  it('cancels GETs on the shared signal only, as AbortError, and nothing reaches the cache', async () => {
    const shell = await signedIn(ADA);
    const releaseList = shell.hold('GET', '/api/dedi/messages', { body: fixture('list-page.json') });
    const releaseOwn = shell.hold('GET', '/api/dedi/quota', { body: { quota: null } });
    const releasePost = shell.hold('POST', '/api/dedi/sync', { body: { success: true } });
    const list = outcome(dediRequest('/messages?folder=INBOX&page=1').then((p) => saveList('INBOX', 'all', p)));
    const own = outcome(dediRequest('/quota', { signal: new AbortController().signal }));
    const post = outcome(dediRequest('/sync', { method: 'POST', body: '{}' }));
    await settle();
    cancelPendingGets();
    releaseList();
    releaseOwn();
    releasePost();
    expect(await list).toBe('AbortError: Request cancelled');
    expect(await own).toBe('ok {"quota":null}');
    expect(await post).toBe('ok {"success":true}');
    expect(peekRecord()?.lists).toEqual({});
    // A later GET gets a fresh signal.
    shell.route('GET', '/api/dedi/folders', { body: [] });
    expect(await outcome(dediRequest('/folders'))).toBe('ok []');
  });

  it("cancels one mailbox's GETs only", async () => {
    const shell = await signedIn(GRACE, ADA);
    const release = shell.hold('GET', '/api/dedi/folders', { body: [] });
    const ada = outcome(dediRequest('/folders'));
    await settle();
    activateAccount('acc-grace');
    const grace = outcome(dediRequest('/folders'));
    await settle();
    cancelAccountGets('acc-ada');
    release();
    expect(await ada).toBe('AbortError: Request cancelled');
    expect(await grace).toBe('ok []');
  });

  it('drops the late answer of a mailbox removed meanwhile, even a request with its own signal', async () => {
    const shell = await signedIn(GRACE, ADA);
    const releaseGet = shell.hold('GET', '/api/dedi/quota', { body: { quota: null } });
    const releasePost = shell.hold('POST', '/api/dedi/sync', { body: { success: true } });
    const get = outcome(dediRequest('/quota', { signal: new AbortController().signal }));
    const post = outcome(dediRequest('/sync', { method: 'POST', body: '{}' }));
    await settle();
    removeAccount('acc-ada');
    releaseGet();
    releasePost();
    expect(await get).toBe('AbortError: Request cancelled');
    expect(await post).toBe('AbortError: Request cancelled');
  });
});

describe('time limits', () => {
  // A route that takes the request and never answers, as a service that accepts the connection
  // and then says nothing.
  function silent(shell: Awaited<ReturnType<typeof signedIn>>, method: string, path: string): void {
    shell.hold(method, path, { body: {} });
  }

  const file = () => new File(['abc'], 'notes.txt', { type: 'text/plain' });
  it.each<[string, string, string, () => Promise<unknown>, number]>([
    ['an API call', 'GET', '/api/dedi/folders', () => dediRequest('/folders'), API_TIMEOUT_MS],
    ['a change', 'POST', '/api/dedi/sync', () => dediRequest('/sync', { method: 'POST', body: '{}' }), API_TIMEOUT_MS],
    ['sending', 'POST', '/api/mobile/dedi/send', () => sendMessage([['to', 'g@x']]), SEND_TIMEOUT_MS],
    [
      'sending with a file',
      'POST',
      '/api/mobile/dedi/send',
      () => sendMessage([['attachments[]', file()]]),
      SEND_WITH_FILES_TIMEOUT_MS,
    ],
  ])(
    '%s that is never answered fails when its limit is up, not as a cancel',
    async (_what, method, path, call, limit) => {
      const shell = await signedIn(ADA);
      silent(shell, method, path);
      vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
      let settled = '';
      const pending = outcome(call()).then((text) => (settled = text));
      // Reading a file's bytes takes a few turns of the event loop before the request leaves.
      for (let i = 0; i < 100 && shell.requests.length === 0; i++) await new Promise((r) => setImmediate(r));
      await vi.advanceTimersByTimeAsync(limit - 1);
      expect(settled).toBe('');
      await vi.advanceTimersByTimeAsync(1);
      expect(await pending).toBe('Error: Cannot reach the mail server: The request timed out.');
      expect(shell.requests[0]?.timeout).toBe(limit);
      expect(shell.openRequests()).toBe(0);
      expect(authLost).toBe(0);
    },
  );

  it("reads a time-out, and the fallback of a failure without words, in the user's language", async () => {
    await setLocale('ru');
    const shell = await signedIn(ADA);
    silent(shell, 'GET', '/api/dedi/folders');
    shell.route('GET', '/api/dedi/user', () => {
      throw new Error('');
    });
    expect(await outcome(dediRequest('/user'))).toBe(
      'Error: Не удаётся связаться с почтовым сервером: Сетевой запрос не выполнен',
    );
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const pending = outcome(dediRequest('/folders'));
    await vi.advanceTimersByTimeAsync(API_TIMEOUT_MS);
    expect(await pending).toBe('Error: Не удаётся связаться с почтовым сервером: Время ожидания запроса истекло.');
  });
});

describe('sending', () => {
  const fields = (...extra: [string, string | Blob][]): [string, string | Blob][] => [
    ['to', 'grace@corvane.test'],
    ['subject', 'Hi'],
    ['body', 'Hello'],
    ...extra,
  ];

  it('sends text fields as JSON and invalidates Sent, INBOX and Drafts', async () => {
    const shell = await signedIn(ADA);
    for (const folder of ['Sent', 'INBOX', 'Drafts', 'Junk']) saveList(folder, 'all', { messages: [] });
    shell.route('POST', '/api/mobile/dedi/send', { body: { success: true } });
    const response = await sendMessage(fields());
    expect(response.ok).toBe(true);
    expect(JSON.parse(await response.text())).toEqual({ success: true });
    const [request] = shell.requests;
    expect(request?.url).toBe(`${BASE}/api/mobile/dedi/send`);
    expect(request?.body).toEqual({ text: JSON.stringify({ to: 'grace@corvane.test', subject: 'Hi', body: 'Hello' }) });
    expect(request?.headers['Content-Type']).toBe('application/json');
    expect(request?.connectTimeout).toBe(60_000);
    expect(request?.maxRedirections).toBe(0);
    expect(Object.keys(peekRecord()?.lists ?? {})).toEqual(['Junk\u0000all']);
  });

  it('sends multipart data when a field is a file', async () => {
    const shell = await signedIn(ADA);
    shell.route('POST', '/api/mobile/dedi/send', { body: { success: true } });
    await sendMessage(fields(['attachments[]', new File(['abc'], 'notes.txt', { type: 'text/plain' })]));
    const request = shell.requests[0];
    expect(request?.headers['Content-Type']).toBeUndefined();
    expect(request?.body?.multipart).toEqual([
      { name: 'to', text: 'grace@corvane.test' },
      { name: 'subject', text: 'Hi' },
      { name: 'body', text: 'Hello' },
      { name: 'attachments[]', base64: 'YWJj', filename: 'notes.txt', contentType: 'text/plain' },
    ]);
  });

  it.each([
    ['an empty body', '', 'Failed to send message.'],
    ["the service's error", { error: ' Too many recipients ' }, 'Too many recipients'],
    ["the service's message", { message: 'No' }, 'No'],
    ['a short text', 'Mailbox locked', 'Mailbox locked'],
    ['HTML', '<html>oops</html>', 'Failed to send message.'],
    ['a long text', 'y'.repeat(400), 'Failed to send message.'],
  ])('a refusal with %s', async (_what, body, expected) => {
    const shell = await signedIn(ADA);
    saveList('Sent', 'all', { messages: [] });
    shell.route('POST', '/api/mobile/dedi/send', { status: 429, body });
    expect(await outcome(sendMessage(fields()))).toBe(`Error: ${expected}`);
    expect(Object.keys(peekRecord()?.lists ?? {})).toEqual(['Sent\u0000all']);
  });

  it.each([
    [
      'the shell refused the address',
      'url not allowed on the configured scope: https://x',
      'Cannot reach the mail server (permission): url not allowed on the configured scope: https://x',
    ],
    ['a plain transport failure', 'Connection refused', 'Cannot reach the mail server: Connection refused'],
  ])('%s', async (_what, failure, expected) => {
    const shell = await signedIn(ADA);
    shell.route('POST', '/api/mobile/dedi/send', () => {
      throw failure;
    });
    expect(await outcome(sendMessage(fields()))).toBe(`Error: ${expected}`);
  });

  it.each([
    ['without a token', false],
    ['refused with 401', true],
  ])('%s runs the session-expired flow', async (_what, withToken) => {
    const shell = withToken ? await signedIn(ADA) : await signedIn();
    shell.route('POST', '/api/mobile/dedi/send', { status: 401, body: { error: 'expired' } });
    expect(await outcome(sendMessage(fields()))).toBe('Error: Session expired. Please log in again.');
    expect(authLost).toBe(1);
    expect(shell.requests).toHaveLength(withToken ? 1 : 0);
  });
});
