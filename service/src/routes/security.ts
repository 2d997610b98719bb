import type {
  AppPassword,
  AppPasswordCreated,
  AppPasswordState,
  RecoveryCodesResponse,
  TwoFactorSetup,
  TwoFactorStatus,
} from '../../../types/dedi.js';
import type { App } from '../app.js';
import { HttpError, badRequest, conflict, forbidden, notFound, readJson } from '../http/core.js';
import { bool, pathId, requiredText, text } from '../http/input.js';
import type { Context, Router } from '../http/router.js';
import {
  hashSecret,
  newAppPassword,
  newRecoveryCode,
  normaliseAppPassword,
  normaliseRecoveryCode,
  verifyPassword,
} from '../security/secrets.js';
import { newTotpSecret, otpauthUri, verifyTotp } from '../security/totp.js';
import { countChallengeAttempt, createChallenge, liveChallenge, useChallenge } from '../store/auth.js';
import { all, get, run } from '../store/sql.js';
import { userById, userByEmail, type UserRow } from '../store/users.js';
import { checkSecondFactor } from './auth.js';

export const MAX_APP_PASSWORDS = 20;
const RECOVERY_CODE_COUNT = 10;
const INVALID_CODE = 'That verification code or recovery code is invalid.';

async function confirmPassword(user: UserRow, body: Record<string, unknown>): Promise<void> {
  if (typeof body.password !== 'string' || body.password === '') throw badRequest('Missing field "password"');
  // 403, not 401: a mistyped password must not end the session.
  if (!(await verifyPassword(body.password, user.password_hash))) {
    throw forbidden('Check your mailbox password and try again.', 'invalid_password');
  }
}

function twoFactorStatus(app: App, user: UserRow): TwoFactorStatus {
  const remaining = get<{ n: number }>(
    app.db,
    'SELECT COUNT(*) AS n FROM recovery_codes WHERE user_id = ? AND used_at IS NULL',
    user.id,
  )!.n;
  const enabled = !!(user.totp_secret && user.totp_enabled_at);
  return { enabled, enabledAt: enabled ? user.totp_enabled_at : null, recoveryCodesRemaining: enabled ? remaining : 0 };
}

/** Replaces the recovery codes; only their hashes are kept, the codes are shown once. */
function issueRecoveryCodes(app: App, userId: number): string[] {
  const codes = Array.from({ length: RECOVERY_CODE_COUNT }, newRecoveryCode);
  run(app.db, 'DELETE FROM recovery_codes WHERE user_id = ?', userId);
  for (const code of codes) {
    run(
      app.db,
      'INSERT INTO recovery_codes (user_id, code_hash) VALUES (?, ?)',
      userId,
      hashSecret(normaliseRecoveryCode(code)),
    );
  }
  return codes;
}

interface AppPasswordRow {
  id: number;
  label: string;
  secret_hash: string;
  created_at: string;
  last_used_at: string | null;
  last_used_ip: string | null;
}

export function appPasswordState(app: App, userId: number): AppPasswordState {
  const user = userById(app.db, userId)!;
  const passwords: AppPassword[] = all<AppPasswordRow>(
    app.db,
    'SELECT * FROM app_passwords WHERE user_id = ? ORDER BY id',
    userId,
  ).map((r) => ({
    id: r.id,
    label: r.label,
    createdAt: r.created_at,
    lastUsedAt: r.last_used_at,
    lastUsedIp: r.last_used_ip,
  }));
  return { passwords, max: MAX_APP_PASSWORDS, requireAppPassword: user.require_app_password === 1, enforceable: true };
}

/**
 * The check another mail program's sign-in (IMAP, SMTP) goes through: an app password always works; the
 * mailbox password works unless the mailbox requires app passwords. Records when and from where an app
 * password was last used.
 */
export async function checkMailAppCredentials(
  app: App,
  email: string,
  password: string,
  ip: string,
): Promise<'app-password' | 'password' | null> {
  const user = userByEmail(app.db, email);
  if (!user) return null;
  const wanted = hashSecret(normaliseAppPassword(password));
  const match = get<{ id: number }>(
    app.db,
    'SELECT id FROM app_passwords WHERE user_id = ? AND secret_hash = ?',
    user.id,
    wanted,
  );
  if (match) {
    run(
      app.db,
      'UPDATE app_passwords SET last_used_at = ?, last_used_ip = ? WHERE id = ?',
      new Date().toISOString(),
      ip,
      match.id,
    );
    return 'app-password';
  }
  if (user.require_app_password) return null;
  return (await verifyPassword(password, user.password_hash)) ? 'password' : null;
}

export function registerSecurityRoutes(router: Router): void {
  // --- second factor -------------------------------------------------------------------------------------------
  router.get('/api/dedi/two-factor', 'user', (ctx): TwoFactorStatus => twoFactorStatus(ctx.app, ctx.user));

  router.post('/api/dedi/two-factor/setup', 'user', async (ctx): Promise<TwoFactorSetup> => {
    await readJson(ctx.req);
    if (twoFactorStatus(ctx.app, ctx.user).enabled)
      throw conflict('Two-factor authentication is already on.', 'already_enabled');
    const secret = newTotpSecret();
    // The secret waits with the enrollment until the first code proves the authenticator has it.
    const enrollmentToken = createChallenge(ctx.app.db, ctx.user, 'enroll', { secret });
    return { secret, otpauthUri: otpauthUri(secret, ctx.user.email), enrollmentToken };
  });

  router.post('/api/dedi/two-factor/enable', 'user', async (ctx): Promise<RecoveryCodesResponse> => {
    const body = await readJson(ctx.req);
    const token = requiredText(body, 'enrollmentToken', { max: 200 });
    const code = requiredText(body, 'code', { max: 20 });
    if (twoFactorStatus(ctx.app, ctx.user).enabled)
      throw conflict('Two-factor authentication is already on.', 'already_enabled');
    const enrollment = liveChallenge(ctx.app.db, token, 'enroll');
    if (!enrollment || enrollment.user_id !== ctx.user.id) {
      throw badRequest('The password or verification code is invalid or expired.', 'invalid_enrollment');
    }
    await confirmPassword(ctx.user, body);
    const { secret } = JSON.parse(enrollment.payload) as { secret: string };
    const counter = verifyTotp(secret, code, null);
    if (counter === null) {
      countChallengeAttempt(ctx.app.db, enrollment.id);
      throw badRequest('The password or verification code is invalid or expired.', 'invalid_code');
    }
    const codes = ctx.app.db.transaction(() => {
      useChallenge(ctx.app.db, enrollment.id);
      run(
        ctx.app.db,
        'UPDATE users SET totp_secret = ?, totp_enabled_at = ?, totp_last_counter = ? WHERE id = ?',
        secret,
        new Date().toISOString(),
        counter,
        ctx.user.id,
      );
      return issueRecoveryCodes(ctx.app, ctx.user.id);
    })();
    return { recoveryCodes: codes };
  });

  router.post('/api/dedi/two-factor/disable', 'user', async (ctx): Promise<TwoFactorStatus> => {
    const body = await readJson(ctx.req);
    const code = requiredText(body, 'code', { max: 40 });
    if (!twoFactorStatus(ctx.app, ctx.user).enabled)
      throw conflict('Two-factor authentication is not on.', 'not_enabled');
    if (!checkSecondFactor(ctx.app, ctx.user, code)) throw badRequest(INVALID_CODE, 'invalid_code');
    ctx.app.db.transaction(() => {
      run(
        ctx.app.db,
        'UPDATE users SET totp_secret = NULL, totp_enabled_at = NULL, totp_last_counter = NULL WHERE id = ?',
        ctx.user.id,
      );
      run(ctx.app.db, 'DELETE FROM recovery_codes WHERE user_id = ?', ctx.user.id);
    })();
    return twoFactorStatus(ctx.app, userById(ctx.app.db, ctx.user.id)!);
  });

  router.post('/api/dedi/two-factor/recovery-codes', 'user', async (ctx): Promise<RecoveryCodesResponse> => {
    const body = await readJson(ctx.req);
    const code = requiredText(body, 'code', { max: 40 });
    if (!twoFactorStatus(ctx.app, ctx.user).enabled)
      throw conflict('Two-factor authentication is not on.', 'not_enabled');
    if (!checkSecondFactor(ctx.app, ctx.user, code)) throw badRequest(INVALID_CODE, 'invalid_code');
    return { recoveryCodes: ctx.app.db.transaction(() => issueRecoveryCodes(ctx.app, ctx.user.id))() };
  });

  // --- app passwords -------------------------------------------------------------------------------------------
  router.get('/api/dedi/app-passwords', 'user', (ctx): AppPasswordState => appPasswordState(ctx.app, ctx.user.id));

  router.post('/api/dedi/app-passwords', 'user', async (ctx): Promise<AppPasswordCreated> => {
    const body = await readJson(ctx.req);
    const label = requiredText(body, 'label', { max: 60 });
    await confirmPassword(ctx.user, body);
    const count = get<{ n: number }>(
      ctx.app.db,
      'SELECT COUNT(*) AS n FROM app_passwords WHERE user_id = ?',
      ctx.user.id,
    )!.n;
    if (count >= MAX_APP_PASSWORDS) {
      throw badRequest(`You have reached the limit of ${MAX_APP_PASSWORDS} app passwords.`, 'app_password_limit');
    }
    const password = newAppPassword();
    run(
      ctx.app.db,
      'INSERT INTO app_passwords (user_id, label, secret_hash, created_at) VALUES (?, ?, ?, ?)',
      ctx.user.id,
      label,
      hashSecret(normaliseAppPassword(password)),
      new Date().toISOString(),
    );
    return { ...appPasswordState(ctx.app, ctx.user.id), password };
  });

  router.delete('/api/dedi/app-passwords/:id', 'user', (ctx): AppPasswordState => {
    const id = pathId(ctx.params.id);
    const info = run(ctx.app.db, 'DELETE FROM app_passwords WHERE id = ? AND user_id = ?', id, ctx.user.id);
    if (info.changes === 0) throw notFound('App password not found');
    return appPasswordState(ctx.app, ctx.user.id);
  });

  router.post('/api/dedi/app-passwords/policy', 'user', async (ctx: Context): Promise<AppPasswordState> => {
    const body = await readJson(ctx.req);
    const required = bool(body, 'requireAppPassword');
    text(body, 'password');
    await confirmPassword(ctx.user, body);
    if (required) {
      const count = get<{ n: number }>(
        ctx.app.db,
        'SELECT COUNT(*) AS n FROM app_passwords WHERE user_id = ?',
        ctx.user.id,
      )!.n;
      if (count === 0) {
        throw new HttpError(
          409,
          'Create an app password first, otherwise your other mail apps will stop connecting.',
          'no_app_password',
        );
      }
    }
    run(ctx.app.db, 'UPDATE users SET require_app_password = ? WHERE id = ?', required ? 1 : 0, ctx.user.id);
    return appPasswordState(ctx.app, ctx.user.id);
  });
}
