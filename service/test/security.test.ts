import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { totpCode } from '../src/security/totp.js';
import { Client, startService, type ServiceProcess } from './helpers/service.js';
import { S } from './helpers/shapes.js';

let svc: ServiceProcess;
let control: Client;

before(async () => {
  svc = await startService({ seed: 'team.json' });
  control = new Client(svc.url);
});
after(async () => {
  await svc?.stop();
});

const STEP_MS = 30_000;
const login = (email: string, password: string) =>
  new Client(svc.url).post('/api/mobile/auth/login', {
    email,
    password,
    deviceId: 'd',
    platform: 'desktop',
    locale: 'en',
  });
const secondFactor = (challengeToken: string, code: string) =>
  new Client(svc.url).post('/api/mobile/auth/2fa', { challengeToken, code });

describe('two-factor authentication', () => {
  test('setup, enable with password and code, sign in with codes, replace codes, disable', async () => {
    await control.post('/__test/reset');
    const ann = await new Client(svc.url).signIn('ann@team.test', 'ann-pass-1');
    assert.deepEqual(await ann.ok('GET', '/api/dedi/two-factor', S.TwoFactorStatus), {
      enabled: false,
      enabledAt: null,
      recoveryCodesRemaining: 0,
    });

    const setup = await ann.ok('POST', '/api/dedi/two-factor/setup', S.TwoFactorSetup);
    assert.match(setup.secret, /^[A-Z2-7]{32}$/);
    const uri = new URL(setup.otpauthUri);
    assert.equal(uri.protocol, 'otpauth:');
    assert.equal(uri.searchParams.get('secret'), setup.secret);
    assert.equal(uri.searchParams.get('issuer'), 'Corvane');
    assert.match(decodeURIComponent(uri.pathname), /ann@team\.test/);

    const enable = (code: string, password: string, enrollmentToken = setup.enrollmentToken) =>
      ann.post('/api/dedi/two-factor/enable', { enrollmentToken, code, password });
    assert.equal((await enable(totpCode(setup.secret), 'wrong-password')).status, 403);
    assert.equal((await enable('000000', 'ann-pass-1')).status, 400);
    assert.equal((await enable(totpCode(setup.secret), 'ann-pass-1', 'vde_forged')).status, 400);
    const enabled = await enable(totpCode(setup.secret), 'ann-pass-1');
    assert.equal(enabled.status, 200, enabled.text);
    S.RecoveryCodesResponse(enabled.body);
    const codes: string[] = enabled.body.recoveryCodes;
    assert.equal(new Set(codes).size, 10);
    for (const c of codes) assert.match(c, /^[A-Z2-7]{4}-[A-Z2-7]{4}-[A-Z2-7]{4}$/);
    // Enabling again is refused.
    assert.equal((await enable(totpCode(setup.secret, Date.now() + STEP_MS), 'ann-pass-1')).status, 409);

    const status = await ann.ok('GET', '/api/dedi/two-factor', S.TwoFactorStatus);
    assert.deepEqual([status.enabled, status.recoveryCodesRemaining], [true, 10]);
    assert.equal((await ann.post('/api/dedi/two-factor/setup')).status, 409);

    // Sign-in now asks for a second factor; a recovery code (any case, without hyphens) works once.
    const challenge = await login('ann@team.test', 'ann-pass-1');
    S.TwoFactorChallenge(challenge.body);
    const viaRecovery = await secondFactor(challenge.body.challengeToken, codes[0]!.replace(/-/g, '').toLowerCase());
    assert.equal(viaRecovery.status, 200);
    S.AuthSession(viaRecovery.body);
    const reuse = await login('ann@team.test', 'ann-pass-1');
    assert.equal((await secondFactor(reuse.body.challengeToken, codes[0]!)).status, 401);
    assert.equal((await ann.ok('GET', '/api/dedi/two-factor', S.TwoFactorStatus)).recoveryCodesRemaining, 9);

    // Replacing codes needs a valid code; the old codes stop working.
    assert.equal((await ann.post('/api/dedi/two-factor/recovery-codes', { code: '123456' })).status, 400);
    const replaced = await ann.ok('POST', '/api/dedi/two-factor/recovery-codes', S.RecoveryCodesResponse, {
      code: totpCode(setup.secret, Date.now() + STEP_MS),
    });
    assert.equal(replaced.recoveryCodes.length, 10);
    assert.equal((await ann.post('/api/dedi/two-factor/disable', { code: codes[1] })).status, 400);

    const disabled = await ann.ok('POST', '/api/dedi/two-factor/disable', S.TwoFactorStatus, {
      code: replaced.recoveryCodes[0],
    });
    assert.deepEqual(disabled, { enabled: false, enabledAt: null, recoveryCodesRemaining: 0 });
    S.AuthSession((await login('ann@team.test', 'ann-pass-1')).body);
    assert.equal((await ann.post('/api/dedi/two-factor/disable', { code: '123456' })).status, 409);
  });
});

describe('app passwords', () => {
  test('create (shown once), use from a mail app, revoke; the policy needs one first', async () => {
    await control.post('/__test/reset');
    const ann = await new Client(svc.url).signIn('ann@team.test', 'ann-pass-1');
    const mailApp = (email: string, password: string) => control.post('/__test/mail-app-login', { email, password });

    assert.deepEqual(await ann.ok('GET', '/api/dedi/app-passwords', S.AppPasswordState), {
      passwords: [],
      max: 20,
      requireAppPassword: false,
      enforceable: true,
    });
    assert.equal((await ann.post('/api/dedi/app-passwords', { label: 'Phone', password: 'nope' })).status, 403);
    assert.equal((await ann.post('/api/dedi/app-passwords', { label: ' ', password: 'ann-pass-1' })).status, 400);
    const refusedOn = await ann.post('/api/dedi/app-passwords/policy', {
      requireAppPassword: true,
      password: 'ann-pass-1',
    });
    assert.equal(refusedOn.status, 409);
    assert.equal(
      refusedOn.body.error,
      'Create an app password first, otherwise your other mail apps will stop connecting.',
    );

    const created = await ann.ok('POST', '/api/dedi/app-passwords', S.AppPasswordCreated, {
      label: ' Phone ',
      password: 'ann-pass-1',
    });
    assert.match(created.password, /^[a-z]{4} [a-z]{4} [a-z]{4} [a-z]{4}$/);
    assert.deepEqual(
      created.passwords.map((p) => [p.label, p.lastUsedAt]),
      [['Phone', null]],
    );
    const listed = await ann.ok('GET', '/api/dedi/app-passwords', S.AppPasswordState);
    assert.ok(
      !JSON.stringify(listed).includes(created.password.replace(/ /g, '')),
      'the password is never shown again',
    );

    // Typed without the spaces it still works, and its use is recorded.
    assert.deepEqual((await mailApp('ann@team.test', created.password.replace(/ /g, ''))).body, {
      accepted: true,
      via: 'app-password',
    });
    const used = (await ann.ok('GET', '/api/dedi/app-passwords', S.AppPasswordState)).passwords[0]!;
    assert.ok(used.lastUsedAt && used.lastUsedIp);
    assert.deepEqual((await mailApp('ann@team.test', 'ann-pass-1')).body, { accepted: true, via: 'password' });

    const on = await ann.ok('POST', '/api/dedi/app-passwords/policy', S.AppPasswordState, {
      requireAppPassword: true,
      password: 'ann-pass-1',
    });
    assert.equal(on.requireAppPassword, true);
    assert.deepEqual((await mailApp('ann@team.test', 'ann-pass-1')).body, { accepted: false, via: null });
    // The service's own apps keep working with the mailbox password.
    S.AuthSession((await login('ann@team.test', 'ann-pass-1')).body);
    assert.equal(
      (await ann.post('/api/dedi/app-passwords/policy', { requireAppPassword: false, password: '' })).status,
      400,
    );
    assert.equal(
      (await ann.post('/api/dedi/app-passwords/policy', { requireAppPassword: false, password: 'wrong' })).status,
      403,
    );

    const bob = await new Client(svc.url).signIn('bob@team.test', 'bob-pass-1');
    assert.equal((await bob.delete(`/api/dedi/app-passwords/${used.id}`)).status, 404);
    const revoked = await ann.ok('DELETE', `/api/dedi/app-passwords/${used.id}`, S.AppPasswordState);
    assert.deepEqual(revoked.passwords, []);
    assert.equal((await mailApp('ann@team.test', created.password)).body.accepted, false);
  });

  test('no more than twenty app passwords', async () => {
    await control.post('/__test/reset');
    const bob = await new Client(svc.url).signIn('bob@team.test', 'bob-pass-1');
    for (let i = 0; i < 20; i++)
      await bob.ok('POST', '/api/dedi/app-passwords', S.AppPasswordCreated, {
        label: `App ${i}`,
        password: 'bob-pass-1',
      });
    const over = await bob.post('/api/dedi/app-passwords', { label: 'App 21', password: 'bob-pass-1' });
    assert.equal(over.status, 400);
    assert.equal(over.body.error, 'You have reached the limit of 20 app passwords.');
  });
});
