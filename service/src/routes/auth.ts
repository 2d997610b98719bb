import type { AuthSession, DiscoverResponse, OkResponse, TwoFactorChallenge } from '../../../types/dedi.js';
import type { App } from '../app.js';
import { HttpError, badRequest, readJson } from '../http/core.js';
import { email, optText, requiredText } from '../http/input.js';
import type { Router } from '../http/router.js';
import { hashSecret, normaliseRecoveryCode, verifyPassword } from '../security/secrets.js';
import { looksLikeTotp, verifyTotp } from '../security/totp.js';
import {
  countChallengeAttempt,
  createChallenge,
  createSession,
  liveChallenge,
  revokeSession,
  useChallenge,
} from '../store/auth.js';
import { get, run } from '../store/sql.js';
import { remoteRegion, userByEmail, userById, type UserRow } from '../store/users.js';

const FAILURE_WINDOW_MS = 15 * 60_000;
const MAX_FAILURES = 10;
const SIGN_IN_FAILED = 'Invalid email or password.';

function throttle(app: App, key: string): void {
  const entry = app.loginFailures.get(key);
  if (entry && Date.now() - entry.since < FAILURE_WINDOW_MS && entry.count >= MAX_FAILURES) {
    throw new HttpError(
      429,
      'Too many failed sign-in attempts. Please wait a few minutes and try again.',
      'too_many_attempts',
    );
  }
}

function recordFailure(app: App, key: string): void {
  const entry = app.loginFailures.get(key);
  if (!entry || Date.now() - entry.since >= FAILURE_WINDOW_MS)
    app.loginFailures.set(key, { count: 1, since: Date.now() });
  else entry.count += 1;
}

function sessionAnswer(app: App, user: UserRow, deviceId: string, platform: string): AuthSession {
  const { token, expiresAt } = createSession(app.db, user.id, deviceId, platform);
  return { token, account: { accountId: user.account_id, email: user.email, displayName: user.name }, expiresAt };
}

/** Checks a second-factor code: a current authenticator code (each accepted once) or an unused recovery code. */
export function checkSecondFactor(app: App, user: UserRow, code: string): boolean {
  if (!user.totp_secret) return false;
  if (looksLikeTotp(code)) {
    const counter = verifyTotp(user.totp_secret, code, user.totp_last_counter);
    if (counter === null) return false;
    run(app.db, 'UPDATE users SET totp_last_counter = ? WHERE id = ?', counter, user.id);
    return true;
  }
  const normalised = normaliseRecoveryCode(code);
  if (normalised.length < 8) return false;
  const row = get<{ id: number }>(
    app.db,
    'SELECT id FROM recovery_codes WHERE user_id = ? AND code_hash = ? AND used_at IS NULL',
    user.id,
    hashSecret(normalised),
  );
  if (!row) return false;
  run(app.db, 'UPDATE recovery_codes SET used_at = ? WHERE id = ?', new Date().toISOString(), row.id);
  return true;
}

export function registerAuthRoutes(router: Router): void {
  router.post('/api/mobile/auth/discover', 'public', async (ctx): Promise<DiscoverResponse> => {
    const body = await readJson(ctx.req);
    const address = email(body, 'email');
    const region = remoteRegion(ctx.app.db, address);
    if (region) {
      const url = ctx.app.regionUrl(region);
      if (url) return { apiBaseUrl: url, region };
    }
    // Unknown addresses are answered like local ones, so discovery does not reveal which mailboxes exist.
    return { apiBaseUrl: ctx.app.baseUrl, region: ctx.app.config.region };
  });

  router.post('/api/mobile/auth/login', 'public', async (ctx): Promise<AuthSession | TwoFactorChallenge> => {
    const body = await readJson(ctx.req);
    const address = email(body, 'email');
    if (typeof body.password !== 'string' || body.password === '') throw badRequest('Missing field "password"');
    const password = body.password;
    const deviceId = optText(body, 'deviceId', '', { max: 200 });
    const platform = optText(body, 'platform', '', { max: 40 });
    optText(body, 'locale', '', { max: 20 });

    const region = remoteRegion(ctx.app.db, address);
    if (region) {
      const url = ctx.app.regionUrl(region);
      throw new HttpError(
        409,
        'This mailbox is served by another region. Sign in there.',
        'wrong_market',
        url ? { apiBaseUrl: url } : {},
      );
    }
    throttle(ctx.app, address);
    const user = userByEmail(ctx.app.db, address);
    // Unknown addresses still cost one hash, so timing does not tell which mailboxes exist.
    const ok = await verifyPassword(password, user?.password_hash ?? DUMMY_HASH);
    if (!user || !ok) {
      recordFailure(ctx.app, address);
      throw new HttpError(401, SIGN_IN_FAILED, 'invalid_credentials');
    }
    ctx.app.loginFailures.delete(address);
    if (user.totp_secret && user.totp_enabled_at) {
      const challengeToken = createChallenge(ctx.app.db, user, 'login', { deviceId, platform });
      return { twoFactorRequired: true, challengeToken };
    }
    return sessionAnswer(ctx.app, user, deviceId, platform);
  });

  router.post('/api/mobile/auth/2fa', 'public', async (ctx): Promise<AuthSession> => {
    const body = await readJson(ctx.req);
    const token = requiredText(body, 'challengeToken', { max: 200 });
    const code = requiredText(body, 'code', { max: 40 });
    const challenge = liveChallenge(ctx.app.db, token, 'login');
    if (!challenge)
      throw new HttpError(401, 'The sign-in request has expired. Please sign in again.', 'challenge_expired');
    const user = userById(ctx.app.db, challenge.user_id)!;
    if (!checkSecondFactor(ctx.app, user, code)) {
      countChallengeAttempt(ctx.app.db, challenge.id);
      throw new HttpError(401, 'Invalid verification code.', 'invalid_code');
    }
    useChallenge(ctx.app.db, challenge.id);
    const payload = JSON.parse(challenge.payload) as { deviceId?: string; platform?: string };
    return sessionAnswer(ctx.app, user, payload.deviceId ?? '', payload.platform ?? '');
  });

  router.post('/api/mobile/auth/logout', 'user', (ctx): OkResponse => {
    revokeSession(ctx.app.db, ctx.session.id);
    return { success: true };
  });
}

// A valid hash of a random password, used only to spend the same time on unknown addresses.
const DUMMY_HASH = 'scrypt$16384$8$5$AAAAAAAAAAAAAAAAAAAAAA$' + Buffer.alloc(64, 7).toString('base64url');
