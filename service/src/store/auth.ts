import type { DB } from '../db.js';
import { hashSecret, randomToken } from '../security/secrets.js';
import { get, run } from './sql.js';
import type { UserRow } from './users.js';

export const SESSION_DAYS = 90;
const CHALLENGE_MINUTES = 5;
const ENROLLMENT_MINUTES = 15;
export const MAX_CHALLENGE_ATTEMPTS = 5;

export interface SessionRow {
  id: number;
  user_id: number;
  token_hash: string;
  created_at: string;
  expires_at: string;
  revoked_at: string | null;
}

export function createSession(
  db: DB,
  userId: number,
  deviceId: string,
  platform: string,
): { token: string; expiresAt: string } {
  const token = randomToken('vds_');
  const now = new Date();
  const expiresAt = new Date(now.getTime() + SESSION_DAYS * 86400_000).toISOString();
  run(
    db,
    'INSERT INTO sessions (user_id, token_hash, device_id, platform, created_at, expires_at) VALUES (?, ?, ?, ?, ?, ?)',
    userId,
    hashSecret(token),
    deviceId.slice(0, 200),
    platform.slice(0, 40),
    now.toISOString(),
    expiresAt,
  );
  return { token, expiresAt };
}

/** The live session of a bearer token, or undefined for unknown, revoked and expired tokens. */
export function sessionByToken(db: DB, token: string): SessionRow | undefined {
  const row = get<SessionRow>(db, 'SELECT * FROM sessions WHERE token_hash = ?', hashSecret(token));
  if (!row || row.revoked_at || row.expires_at <= new Date().toISOString()) return undefined;
  return row;
}

export function revokeSession(db: DB, sessionId: number): void {
  run(
    db,
    'UPDATE sessions SET revoked_at = ? WHERE id = ? AND revoked_at IS NULL',
    new Date().toISOString(),
    sessionId,
  );
}

export interface ChallengeRow {
  id: number;
  user_id: number;
  kind: string;
  payload: string;
  attempts: number;
  expires_at: string;
  used_at: string | null;
}

/** A one-use, short-lived token: the sign-in second-factor challenge or a two-factor enrollment. */
export function createChallenge(
  db: DB,
  user: UserRow,
  kind: 'login' | 'enroll',
  payload: Record<string, unknown> = {},
): string {
  const token = randomToken(kind === 'login' ? 'vdc_' : 'vde_');
  const minutes = kind === 'login' ? CHALLENGE_MINUTES : ENROLLMENT_MINUTES;
  run(
    db,
    'INSERT INTO challenges (user_id, kind, token_hash, payload, expires_at) VALUES (?, ?, ?, ?, ?)',
    user.id,
    kind,
    hashSecret(token),
    JSON.stringify(payload),
    new Date(Date.now() + minutes * 60_000).toISOString(),
  );
  return token;
}

/** A challenge that can still be answered, or undefined. */
export function liveChallenge(db: DB, token: string, kind: 'login' | 'enroll'): ChallengeRow | undefined {
  const row = get<ChallengeRow>(
    db,
    'SELECT * FROM challenges WHERE token_hash = ? AND kind = ?',
    hashSecret(token),
    kind,
  );
  if (!row || row.used_at || row.expires_at <= new Date().toISOString() || row.attempts >= MAX_CHALLENGE_ATTEMPTS) {
    return undefined;
  }
  return row;
}

export function countChallengeAttempt(db: DB, id: number): void {
  run(db, 'UPDATE challenges SET attempts = attempts + 1 WHERE id = ?', id);
}

export function useChallenge(db: DB, id: number): void {
  run(db, 'UPDATE challenges SET used_at = ? WHERE id = ?', new Date().toISOString(), id);
}
