import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { totpCode } from '../src/security/totp.js';
import { Client, DEMO, startService, type ServiceProcess } from './helpers/service.js';
import { S } from './helpers/shapes.js';

// Two regions, as two instances: "main" (demo seed) and "north", which knows where "main" lives.
let main: ServiceProcess;
let north: ServiceProcess;

before(async () => {
  main = await startService();
  north = await startService({ extra: ['--memory', '--region', 'north', '--peer-url', `${main.url}/`] });
});

after(async () => {
  await Promise.all([main?.stop(), north?.stop()]);
});

const login = (base: string, email: string, password: string) =>
  new Client(base).post('/api/mobile/auth/login', {
    email,
    password,
    deviceId: 'dev-1',
    platform: 'desktop',
    locale: 'en',
  });

describe('discover', () => {
  test('answers the base URL of the region that serves the address', async () => {
    const cases: [() => string, string, () => string, string][] = [
      [() => main.url, DEMO.ada.email, () => main.url, 'main'],
      [() => north.url, DEMO.ada.email, () => main.url, 'main'],
      [() => north.url, DEMO.linus.email, () => north.url, 'north'],
      // Unknown addresses look like local ones, so discovery does not reveal which mailboxes exist.
      [() => main.url, 'nobody@corvane.test', () => main.url, 'main'],
    ];
    for (const [at, email, expected, region] of cases) {
      const answer = await new Client(at()).post('/api/mobile/auth/discover', { email: `  ${email.toUpperCase()} ` });
      assert.equal(answer.status, 200, email);
      S.DiscoverResponse(answer.body);
      assert.equal(answer.body.apiBaseUrl, expected(), email);
      assert.equal(answer.body.region, region);
    }
  });

  test('refuses a missing or malformed address with 400', async () => {
    for (const body of [{}, { email: 'not-an-address' }, { email: 42 }]) {
      const answer = await new Client(main.url).post('/api/mobile/auth/discover', body);
      assert.equal(answer.status, 400, JSON.stringify(body));
      S.ErrorResponse(answer.body);
    }
  });
});

describe('login', () => {
  test('a correct password gives a session whose token opens the mailbox', async () => {
    const answer = await login(main.url, ` ${DEMO.ada.email} `, DEMO.ada.password);
    assert.equal(answer.status, 200);
    S.AuthSession(answer.body);
    assert.equal(answer.body.account.email, DEMO.ada.email);
    assert.equal(answer.body.account.displayName, 'Ada Lovelace');
    const client = new Client(main.url);
    client.token = answer.body.token;
    const user = await client.ok('GET', '/api/dedi/user', S.User);
    assert.equal(user.email, DEMO.ada.email);
  });

  test('wrong and unknown credentials get the same 401', async () => {
    const wrong = await login(main.url, DEMO.ada.email, 'demo-ada-2025');
    const unknown = await login(main.url, 'nobody@corvane.test', 'whatever');
    const spaced = await login(main.url, DEMO.ada.email, ` ${DEMO.ada.password}`);
    for (const answer of [wrong, unknown, spaced]) {
      assert.equal(answer.status, 401);
      S.ErrorResponse(answer.body);
      assert.equal(answer.body.error, wrong.body.error);
    }
  });

  test('malformed bodies are refused with 400 and a JSON error', async () => {
    const client = new Client(main.url);
    const cases: [unknown, Record<string, string>?][] = [
      [{ email: DEMO.ada.email }],
      [{ email: DEMO.ada.email, password: 5 }],
      ['{"email": "ada@corvane.test", '],
      ['[1, 2]'],
      ['email=ada', { 'Content-Type': 'application/x-www-form-urlencoded' }],
    ];
    for (const [body, headers] of cases) {
      const answer = await client.request('POST', '/api/mobile/auth/login', body, headers);
      assert.equal(answer.status, 400, String(JSON.stringify(body)));
      S.ErrorResponse(answer.body);
    }
  });

  test('repeated failures for one address are throttled', async () => {
    let last = 0;
    for (let i = 0; i < 11; i++) last = (await login(main.url, 'throttled@corvane.test', `guess-${i}`)).status;
    assert.equal(last, 429);
  });
});

describe('second factor', () => {
  test('a mailbox with a second factor gets a challenge, then a session for a current code', async () => {
    const first = await login(main.url, DEMO.grace.email, DEMO.grace.password);
    assert.equal(first.status, 200);
    S.TwoFactorChallenge(first.body);
    assert.equal('token' in first.body, false);

    const client = new Client(main.url);
    const wrong = await client.post('/api/mobile/auth/2fa', {
      challengeToken: first.body.challengeToken,
      code: '000000',
    });
    assert.equal(wrong.status, 401);
    S.ErrorResponse(wrong.body);

    const code = totpCode(DEMO.grace.totp);
    const ok = await client.post('/api/mobile/auth/2fa', {
      challengeToken: first.body.challengeToken,
      code: ` ${code.slice(0, 3)} ${code.slice(3)} `,
    });
    assert.equal(ok.status, 200);
    S.AuthSession(ok.body);
    assert.equal(ok.body.account.email, DEMO.grace.email);

    // The challenge is used up, and the same code does not work a second time.
    const again = await client.post('/api/mobile/auth/2fa', { challengeToken: first.body.challengeToken, code });
    assert.equal(again.status, 401);
    const second = await login(main.url, DEMO.grace.email, DEMO.grace.password);
    const replay = await client.post('/api/mobile/auth/2fa', { challengeToken: second.body.challengeToken, code });
    assert.equal(replay.status, 401);
  });

  test('a challenge dies after five wrong codes, and unknown challenges are refused', async () => {
    const client = new Client(main.url);
    const first = await login(main.url, DEMO.grace.email, DEMO.grace.password);
    for (let i = 0; i < 5; i++) {
      await client.post('/api/mobile/auth/2fa', { challengeToken: first.body.challengeToken, code: '111111' });
    }
    const late = await client.post('/api/mobile/auth/2fa', {
      challengeToken: first.body.challengeToken,
      code: totpCode(DEMO.grace.totp, Date.now() + 30_000),
    });
    assert.equal(late.status, 401);
    const unknown = await client.post('/api/mobile/auth/2fa', { challengeToken: 'vdc_made-up', code: '123456' });
    assert.equal(unknown.status, 401);
    const missing = await client.post('/api/mobile/auth/2fa', { code: '123456' });
    assert.equal(missing.status, 400);
  });
});

describe('wrong market', () => {
  test("a mailbox of another region answers 409 wrong_market with that region's base URL", async () => {
    const redirected = await login(north.url, DEMO.ada.email, 'any password at all');
    assert.equal(redirected.status, 409);
    S.WrongMarketResponse(redirected.body);
    assert.equal(redirected.body.apiBaseUrl, main.url);

    // Signing in again where the redirect points works.
    const there = await login(redirected.body.apiBaseUrl, DEMO.ada.email, DEMO.ada.password);
    assert.equal(there.status, 200);
    const home = await login(north.url, DEMO.linus.email, DEMO.linus.password);
    assert.equal(home.status, 200);
    S.AuthSession(home.body);
  });

  test('without a known peer the answer is still wrong_market, without an address', async () => {
    const answer = await login(main.url, DEMO.linus.email, DEMO.linus.password);
    assert.equal(answer.status, 409);
    S.WrongMarketResponse(answer.body);
    assert.equal(answer.body.apiBaseUrl, undefined);
  });
});

describe('tokens', () => {
  test('logout revokes the token: every later call answers 401', async () => {
    const client = await new Client(main.url).signIn(DEMO.margaret.email, DEMO.margaret.password);
    await client.ok('GET', '/api/dedi/folders', S.list(S.Folder));
    const out = await client.post('/api/mobile/auth/logout');
    assert.equal(out.status, 200);
    S.OkResponse(out.body);
    for (const [method, path] of [
      ['GET', '/api/dedi/folders'],
      ['GET', '/api/dedi/messages?folder=INBOX&page=1'],
      ['POST', '/api/mobile/dedi/send'],
      ['POST', '/api/mobile/auth/logout'],
    ] as const) {
      const answer = await client.request(method, path, method === 'POST' ? {} : undefined);
      assert.equal(answer.status, 401, `${method} ${path}`);
      S.ErrorResponse(answer.body);
    }
  });

  test('missing, malformed and unknown tokens answer 401', async () => {
    const client = new Client(main.url);
    for (const header of [undefined, 'Bearer', 'Bearer vds_unknown', 'Basic YWRhOmRlbW8=', 'bearer  ']) {
      const answer = await client.request('GET', '/api/dedi/user', undefined, header ? { Authorization: header } : {});
      assert.equal(answer.status, 401, String(header));
      S.ErrorResponse(answer.body);
    }
  });

  test('every mail endpoint refuses a request without a token', async () => {
    const endpoints = `GET /api/dedi/folders; GET /api/dedi/messages; GET /api/dedi/message/1; GET /api/dedi/message/1/thread;
      GET /api/dedi/message/uuid/00000000-0000-4000-8000-000000000000; GET /api/dedi/search?q=x;
      POST /api/dedi/action/move; POST /api/dedi/action/delete; POST /api/dedi/action/flag; POST /api/dedi/action/spam;
      POST /api/dedi/action/read; POST /api/dedi/action/block-sender; POST /api/dedi/action/unblock-sender;
      GET /api/dedi/blocked-senders; POST /api/dedi/draft; GET /api/dedi/draft/1; DELETE /api/dedi/draft/1; GET /api/dedi/drafts;
      POST /api/dedi/sync; GET /api/dedi/user; POST /api/dedi/user/profile; GET /api/dedi/preferences; POST /api/dedi/preferences;
      POST /api/dedi/cache/clear; GET /api/dedi/quota; GET /api/dedi/large-messages; GET /api/dedi/two-factor;
      POST /api/dedi/two-factor/setup; POST /api/dedi/two-factor/enable; POST /api/dedi/two-factor/disable;
      POST /api/dedi/two-factor/recovery-codes; GET /api/dedi/labels; POST /api/dedi/labels; PUT /api/dedi/labels/1;
      DELETE /api/dedi/labels/1; GET /api/dedi/message-labels; POST /api/dedi/message-labels; DELETE /api/dedi/message-labels/1;
      GET /api/dedi/contacts; POST /api/dedi/contacts; PUT /api/dedi/contacts/1; DELETE /api/dedi/contacts/1;
      GET /api/dedi/recipient-suggestions; GET /api/dedi/signatures; POST /api/dedi/signatures; PUT /api/dedi/signatures/1;
      DELETE /api/dedi/signatures/1; GET /api/dedi/templates; POST /api/dedi/templates; PUT /api/dedi/templates/1;
      DELETE /api/dedi/templates/1; POST /api/dedi/templates/1/use; GET /api/dedi/filters; POST /api/dedi/filters;
      PUT /api/dedi/filters/1; DELETE /api/dedi/filters/1; GET /api/dedi/auto-reply; POST /api/dedi/auto-reply;
      GET /api/dedi/scheduled; POST /api/dedi/scheduled; DELETE /api/dedi/scheduled/1; GET /api/dedi/snooze;
      POST /api/dedi/snooze; DELETE /api/dedi/snooze/1; GET /api/dedi/app-passwords; POST /api/dedi/app-passwords;
      DELETE /api/dedi/app-passwords/1; POST /api/dedi/app-passwords/policy; POST /api/mobile/dedi/send; POST /api/mobile/auth/logout`;
    const client = new Client(main.url);
    for (const entry of endpoints.split(';')) {
      const [method, path] = entry.trim().split(' ') as [string, string];
      const answer = await client.request(method, path, method === 'POST' || method === 'PUT' ? {} : undefined);
      assert.equal(answer.status, 401, entry.trim());
      S.ErrorResponse(answer.body);
    }
  });

  test('sessions are per sign-in: logging one out keeps the other', async () => {
    const a = await new Client(main.url).signIn(DEMO.ada.email, DEMO.ada.password);
    const b = await new Client(main.url).signIn(DEMO.ada.email, DEMO.ada.password);
    assert.notEqual(a.token, b.token);
    await a.post('/api/mobile/auth/logout');
    assert.equal((await a.get('/api/dedi/user')).status, 401);
    assert.equal((await b.get('/api/dedi/user')).status, 200);
  });
});
