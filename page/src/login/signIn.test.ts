import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defaultApiBaseUrl } from '../core/config';
import { setLocale } from '../core/locale';
import { cachedFolders, flushDediCaches, saveFolders } from '../api/cache';
import { deferred, FakeShell, type FakeHttpAnswer, type FakeHttpRequest } from '../shell/fakeShell';
import { ADA, LINUS, OTHER_BASE, fixture, signedIn } from '../testing/session';
import { DEVICE_ID_KEY, accountToken, getAccount, getDeviceId, listAccounts } from '../session/accounts';
import {
  DISCOVER_PATH,
  LOGIN_PATH,
  TWO_FACTOR_PATH,
  discoverBaseUrl,
  SIGN_IN_TIMEOUT_MS,
  resetSignInForTests,
  signIn,
  signOutAll,
  verifyTwoFactor,
} from './signIn';
import { SIGN_OUT_TIMEOUT_MS } from '../session/signOut';
import { loadTokenVault, resetTokenVaultForTests, tokensSaved } from '../session/tokenVault';

const NORTH = 'http://127.0.0.1:8788';
const SESSION = { token: 'tok-new', account: { accountId: 'acc-new', email: 'new@corvane.test', displayName: 'New' } };

let shell: FakeShell;

beforeEach(async () => {
  resetSignInForTests();
  shell = new FakeShell().install();
  await loadTokenVault();
});

afterEach(() => {
  vi.useRealTimers();
  resetSignInForTests();
});

function requestsTo(path: string): FakeHttpRequest[] {
  return shell.requests.filter((r) => r.path === path);
}

function json(request: FakeHttpRequest): Record<string, unknown> {
  return JSON.parse(request.body?.text ?? 'null') as Record<string, unknown>;
}

// Answers by the base URL the request went to.
function byBase(answers: Record<string, FakeHttpAnswer>) {
  return (request: FakeHttpRequest): FakeHttpAnswer => {
    const base = new URL(request.url).origin;
    return answers[base] ?? { status: 404, body: { error: 'Not found' } };
  };
}

async function failureOf(run: () => Promise<unknown>): Promise<string> {
  try {
    await run();
  } catch (error) {
    return (error as Error).message;
  }
  return 'no failure';
}

describe('discovery', () => {
  it.each<[string, FakeHttpAnswer | 'transport failure', string]>([
    ['an error status', { status: 500, body: { error: 'boom' } }, defaultApiBaseUrl],
    ['a body that is not JSON', { status: 200, body: '<html>' }, defaultApiBaseUrl],
    ['an empty body', { status: 200, body: '' }, defaultApiBaseUrl],
    ['no apiBaseUrl', { status: 200, body: { region: 'main' } }, defaultApiBaseUrl],
    ['an empty apiBaseUrl', { status: 200, body: { apiBaseUrl: '  ' } }, defaultApiBaseUrl],
    ['a transport failure', 'transport failure', defaultApiBaseUrl],
    ['another region, one trailing slash removed', { status: 200, body: { apiBaseUrl: `${NORTH}/` } }, NORTH],
  ])('%s gives %s', async (_what, answer, expected) => {
    shell.route('POST', DISCOVER_PATH, () => {
      if (answer === 'transport failure') throw new Error('connection refused');
      return answer;
    });
    expect(await discoverBaseUrl('ada@corvane.test')).toBe(expected);
    const [request] = requestsTo(DISCOVER_PATH);
    expect(request?.url).toBe(`${defaultApiBaseUrl}${DISCOVER_PATH}`);
    expect(json(request!)).toEqual({ email: 'ada@corvane.test' });
  });

  it('sign-in goes to the discovered base URL and the account keeps it', async () => {
    shell.route('POST', DISCOVER_PATH, { body: { apiBaseUrl: NORTH } });
    shell.route('POST', LOGIN_PATH, byBase({ [NORTH]: { body: SESSION } }));
    await signIn('new@corvane.test', 'pw');
    expect(requestsTo(LOGIN_PATH).map((r) => r.url)).toEqual([`${NORTH}${LOGIN_PATH}`]);
    expect(getAccount()?.apiBaseUrl).toBe(NORTH);
  });
});

describe('the market redirect', () => {
  const wrongMarket = (apiBaseUrl?: string): FakeHttpAnswer => ({
    status: 409,
    body: {
      error: 'This mailbox is served by another region. Sign in there.',
      code: 'wrong_market',
      ...(apiBaseUrl !== undefined ? { apiBaseUrl } : {}),
    },
  });

  it.each<[string, Record<string, FakeHttpAnswer>, string[], string | null]>([
    [
      'is followed once to the other region',
      { [defaultApiBaseUrl]: wrongMarket(NORTH), [NORTH]: { body: SESSION } },
      [defaultApiBaseUrl, NORTH],
      null,
    ],
    [
      'is not followed to the address just used',
      { [defaultApiBaseUrl]: wrongMarket(defaultApiBaseUrl) },
      [defaultApiBaseUrl],
      'This mailbox is served by another region. Sign in there.',
    ],
    [
      'is not followed to the address just used, written with a trailing slash',
      { [defaultApiBaseUrl]: wrongMarket(`${defaultApiBaseUrl}/`) },
      [defaultApiBaseUrl],
      'This mailbox is served by another region. Sign in there.',
    ],
    [
      'is not followed a second time',
      { [defaultApiBaseUrl]: wrongMarket(NORTH), [NORTH]: wrongMarket(defaultApiBaseUrl) },
      [defaultApiBaseUrl, NORTH],
      'This mailbox is served by another region. Sign in there.',
    ],
    [
      'without an address is not followed',
      { [defaultApiBaseUrl]: wrongMarket() },
      [defaultApiBaseUrl],
      'This mailbox is served by another region. Sign in there.',
    ],
  ])('%s', async (_what, answers, bases, failure) => {
    shell.route('POST', DISCOVER_PATH, { status: 404, body: { error: 'Not found' } });
    shell.route('POST', LOGIN_PATH, byBase(answers));
    const outcome = await failureOf(() => signIn('linus@corvane.test', 'pw'));
    expect(requestsTo(LOGIN_PATH).map((r) => new URL(r.url).origin)).toEqual(bases);
    if (failure === null) {
      expect(outcome).toBe('no failure');
      expect(getAccount()?.apiBaseUrl).toBe(NORTH);
    } else {
      expect(outcome).toBe(failure);
      expect(listAccounts()).toEqual([]);
    }
    // The same body both times.
    const bodies = requestsTo(LOGIN_PATH).map((r) => r.body?.text);
    expect(new Set(bodies).size).toBe(1);
  });
});

describe('sign-in failures', () => {
  it.each<[string, FakeHttpAnswer | string, string]>([
    [
      "the service's message",
      { status: 401, body: { error: 'Invalid email or password.' } },
      'Invalid email or password.',
    ],
    ['an error status without a message', { status: 403, body: {} }, 'Sign-in failed (403)'],
    ['an error status with an empty body', { status: 500, body: '' }, 'Empty response (500)'],
    [
      'an error status with a page instead of JSON',
      { status: 502, body: '<html>bad gateway</html>' },
      'Invalid JSON (502)',
    ],
    ['success without a token or account', { status: 200, body: {} }, 'Unexpected sign-in response.'],
    ['success with a token but no account', { status: 200, body: { token: 't' } }, 'Unexpected sign-in response.'],
    [
      'an account without its identifier',
      { status: 200, body: { token: 't', account: { email: 'x@y' } } },
      'Unexpected sign-in response.',
    ],
    [
      'a second factor without a challenge',
      { status: 200, body: { twoFactorRequired: true } },
      'Unexpected sign-in response.',
    ],
    ['a transport failure', 'connection refused', 'Cannot reach the mail server: connection refused'],
  ])('%s: %s', async (_what, answer, expected) => {
    shell.route('POST', DISCOVER_PATH, { body: {} });
    shell.route('POST', LOGIN_PATH, () => {
      if (typeof answer === 'string') throw new Error(answer);
      return answer;
    });
    expect(await failureOf(() => signIn('ada@corvane.test', 'pw'))).toBe(expected);
    expect(listAccounts()).toEqual([]);
    expect(shell.secrets.size).toBe(0);
  });

  it('shows known texts in the current language', async () => {
    await setLocale('ru');
    shell.route('POST', DISCOVER_PATH, { body: {} });
    shell.route('POST', LOGIN_PATH, { status: 401, body: { error: 'Invalid email or password.' } });
    expect(await failureOf(() => signIn('ada@corvane.test', 'pw'))).toBe(
      'Неверный адрес электронной почты или пароль.',
    );
    shell.route('POST', LOGIN_PATH, { status: 418, body: {} });
    expect(await failureOf(() => signIn('ada@corvane.test', 'pw'))).toBe('Не удалось войти (418)');
  });

  it('a discovered address outside the permitted scope fails as a permission refusal', async () => {
    shell.allowedOrigins.push(defaultApiBaseUrl);
    shell.route('POST', DISCOVER_PATH, { body: { apiBaseUrl: 'https://elsewhere.example' } });
    expect(await failureOf(() => signIn('ada@corvane.test', 'pw'))).toBe(
      'Cannot reach the mail server (permission): url not allowed on the configured scope: https://elsewhere.example/api/mobile/auth/login',
    );
  });
});

describe('a protected store that refuses the token', () => {
  it('fails the sign-in and leaves the sessions as they were', async () => {
    shell = await signedIn(ADA);
    shell.route('POST', DISCOVER_PATH, { body: {} });
    shell.route('POST', LOGIN_PATH, { body: SESSION });
    shell.secretSetFailure = 'Object does not exist at path /collection/login';
    const before = JSON.parse(shell.secrets.get('tokens') ?? '{}');
    expect(await failureOf(() => signIn('new@corvane.test', 'pw'))).toBe(
      'Could not save the sign-in in the system keyring: Object does not exist at path /collection/login',
    );
    expect(listAccounts().map((a) => a.accountId)).toEqual(['acc-ada']);
    expect(getAccount()?.accountId).toBe('acc-ada');
    expect(accountToken('acc-new')).toBeNull();
    expect(accountToken('acc-ada')).toBe('tok-ada');
    await tokensSaved().catch(() => {});
    expect(JSON.parse(shell.secrets.get('tokens') ?? '{}')).toEqual(before);
  });
});

describe('what sign-in sends', () => {
  it('the address and the code trimmed, the password as typed', async () => {
    window.__APP_CONFIG__ = { locales: 'en,az,ka,ru,uz,kk' };
    await setLocale('ka');
    shell.route('POST', DISCOVER_PATH, { body: {} });
    shell.route('POST', LOGIN_PATH, { body: { twoFactorRequired: true, challengeToken: 'ch-1' } });
    shell.route('POST', TWO_FACTOR_PATH, { body: SESSION });
    const answer = await signIn('  new@corvane.test \t', '  pass word  ');
    expect(answer.twoFactorRequired).toBe(true);
    await verifyTwoFactor('ch-1', ' 123456 ');

    const [discover] = requestsTo(DISCOVER_PATH);
    const [login] = requestsTo(LOGIN_PATH);
    const [second] = requestsTo(TWO_FACTOR_PATH);
    expect(json(discover!)).toEqual({ email: 'new@corvane.test' });
    expect(json(login!)).toEqual({
      email: 'new@corvane.test',
      password: '  pass word  ',
      deviceId: getDeviceId(),
      platform: 'desktop',
      locale: 'ka',
    });
    expect(json(second!)).toEqual({ challengeToken: 'ch-1', code: '123456' });
    for (const request of [discover!, login!, second!]) {
      expect(request.method).toBe('POST');
      expect(request.headers).toMatchObject({ Accept: 'application/json', 'Content-Type': 'application/json' });
      expect(request.connectTimeout).toBe(30_000);
      expect(request.timeout).toBe(SIGN_IN_TIMEOUT_MS);
    }
  });
});

describe('a service that takes the connection and never answers', () => {
  const silent = (): FakeHttpAnswer => ({ status: 0 });
  const wrongMarket = (): FakeHttpAnswer => ({ status: 409, body: { code: 'wrong_market', apiBaseUrl: NORTH } });

  // Each step that is never answered ends within its own limit; a silent discovery only costs the
  // default address. The steps' answers by path and base URL; "silent" never comes.
  it.each<[string, Record<string, FakeHttpAnswer>, () => Promise<unknown>, number]>([
    ['at sign-in, discovery included', {}, () => signIn('new@corvane.test', 'pw'), 2],
    [
      'at sign-in, after discovery answered',
      { [`${DISCOVER_PATH} ${defaultApiBaseUrl}`]: { body: {} } },
      () => signIn('new@corvane.test', 'pw'),
      1,
    ],
    [
      'in the other region of a market redirect',
      {
        [`${DISCOVER_PATH} ${defaultApiBaseUrl}`]: { body: {} },
        [`${LOGIN_PATH} ${defaultApiBaseUrl}`]: wrongMarket(),
      },
      () => signIn('new@corvane.test', 'pw'),
      1,
    ],
    ['at the second factor', {}, () => verifyTwoFactor('ch-1', '123456'), 1],
  ])('%s: the step fails with a translated text within its limit', async (_what, answers, run, limits) => {
    await setLocale('ru');
    for (const path of [DISCOVER_PATH, LOGIN_PATH, TWO_FACTOR_PATH]) {
      shell.route('POST', path, async (request) => {
        const answer = answers[`${path} ${new URL(request.url).origin}`] ?? silent();
        if (answer.status === 0) await new Promise(() => {});
        return answer;
      });
    }
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    let outcome = '';
    const pending = failureOf(run).then((text) => (outcome = text));
    await vi.advanceTimersByTimeAsync(limits * SIGN_IN_TIMEOUT_MS - 1);
    expect(outcome).toBe('');
    await vi.advanceTimersByTimeAsync(1);
    await pending;
    vi.useRealTimers();
    expect(outcome).toBe('Не удаётся связаться с почтовым сервером: Время ожидания запроса истекло.');
    expect(listAccounts()).toEqual([]);
    expect(shell.openRequests()).toBe(0);
  });
});

describe('the second factor', () => {
  it('stores nothing until verified, then verifies where the sign-in went', async () => {
    shell.route('POST', DISCOVER_PATH, { body: { apiBaseUrl: NORTH } });
    shell.route('POST', LOGIN_PATH, { body: { twoFactorRequired: true, challengeToken: 'ch-1' } });
    shell.route('POST', TWO_FACTOR_PATH, { body: SESSION });
    await signIn('new@corvane.test', 'pw');
    await tokensSaved();
    expect(listAccounts()).toEqual([]);
    expect(shell.secrets.size).toBe(0);

    await verifyTwoFactor('ch-1', '123456');
    expect(requestsTo(TWO_FACTOR_PATH).map((r) => r.url)).toEqual([`${NORTH}${TWO_FACTOR_PATH}`]);
    expect(getAccount()).toEqual({ ...SESSION.account, apiBaseUrl: NORTH });
    expect(accountToken()).toBe('tok-new');
    expect(JSON.parse(shell.secrets.get('tokens') ?? '{}')).toEqual({ 'acc-new': 'tok-new' });
  });

  it.each<[string, FakeHttpAnswer, string]>([
    [
      "the service's message",
      { status: 401, body: { error: 'Invalid verification code.' } },
      'Invalid verification code.',
    ],
    ['an error status without a message', { status: 400, body: {} }, 'Verification failed (400)'],
    ['an error status with an empty body', { status: 401, body: '' }, 'Empty response (401)'],
    [
      'success without a token',
      { status: 200, body: { account: SESSION.account } },
      'Unexpected verification response.',
    ],
  ])('fails with %s', async (_what, answer, expected) => {
    shell.route('POST', TWO_FACTOR_PATH, answer);
    expect(await failureOf(() => verifyTwoFactor('ch-1', '000000'))).toBe(expected);
    expect(listAccounts()).toEqual([]);
  });
});

describe('signing out of everything', () => {
  it.each<[string, FakeHttpAnswer | null]>([
    ['the service answers', { status: 200, body: { ok: true } }],
    ['the service cannot be reached', null],
  ])('%s: every session ends and everything local goes but the device id', async (_what, answer) => {
    const fresh = await signedIn(ADA, LINUS);
    shell = fresh;
    const deviceId = getDeviceId();
    saveFolders(fixture('folders.json'), 'acc-ada');
    flushDediCaches();
    shell.route('POST', '/api/mobile/auth/logout', () => {
      if (!answer) throw new Error('connection refused');
      return answer;
    });

    await signOutAll();

    const logouts = requestsTo('/api/mobile/auth/logout');
    expect(logouts.map((r) => [new URL(r.url).origin, r.headers.Authorization]).sort()).toEqual(
      [
        [new URL('https://mail.example.test').origin, 'Bearer tok-ada'],
        [OTHER_BASE, 'Bearer tok-linus'],
      ].sort(),
    );
    expect(logouts.every((r) => r.body === null && r.connectTimeout === 15_000 && r.timeout === 15_000)).toBe(true);
    expect(listAccounts()).toEqual([]);
    expect(accountToken('acc-ada')).toBeNull();
    expect(shell.secrets.has('tokens')).toBe(false);
    expect(cachedFolders('acc-ada')).toBeNull();
    expect(window.localStorage.getItem(DEVICE_ID_KEY)).toBe(deviceId);
  });
  // The mail view is shown before the protected store answers; a sign-out then still ends the
  // sessions the store held, once it answers, and keeps none of them.
  it('made before the protected store answered, ends the sessions it held once it does', async () => {
    const fresh = await signedIn(ADA, LINUS);
    shell = fresh;
    resetTokenVaultForTests();
    const release = deferred<void>();
    shell.onCommand('secret_store_get', async (args) => {
      const value = shell.secrets.get(String(args.name)) ?? null;
      await release.promise;
      return value;
    });
    shell.route('POST', '/api/mobile/auth/logout', { body: { ok: true } });
    void loadTokenVault();

    const done = signOutAll();
    expect(listAccounts()).toEqual([]);
    release.resolve();
    await done;

    const logouts = requestsTo('/api/mobile/auth/logout').map((r) => r.headers.Authorization);
    expect(logouts.sort()).toEqual(['Bearer tok-ada', 'Bearer tok-linus']);
    expect(accountToken('acc-ada')).toBeNull();
    expect(shell.secrets.has('tokens')).toBe(false);
  });
});

describe('signing out of a service that never answers', () => {
  it('forgets everything local at once and ends the service calls at their limit', async () => {
    const fresh = await signedIn(ADA, LINUS);
    shell = fresh;
    saveFolders(fixture('folders.json'), 'acc-ada');
    shell.hold('POST', '/api/mobile/auth/logout', { body: {} });
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    let ended = false;
    const signingOut = signOutAll().then(() => (ended = true));
    expect(listAccounts()).toEqual([]);
    expect(accountToken('acc-ada')).toBeNull();
    expect(cachedFolders('acc-ada')).toBeNull();
    await vi.advanceTimersByTimeAsync(0);
    expect(shell.secrets.has('tokens')).toBe(false);
    expect(ended).toBe(false);
    await vi.advanceTimersByTimeAsync(SIGN_OUT_TIMEOUT_MS);
    await signingOut;
    expect(shell.openRequests()).toBe(0);
  });
});
