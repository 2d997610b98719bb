import * as OTPAuth from 'otpauth';

// Authenticator apps expect these defaults (RFC 6238: SHA-1, 6 digits, 30-second steps).
const PARAMS = { algorithm: 'SHA1', digits: 6, period: 30 } as const;
const ISSUER = 'Corvane';

function totp(secret: string, label = ''): OTPAuth.TOTP {
  return new OTPAuth.TOTP({ ...PARAMS, issuer: ISSUER, label, secret: OTPAuth.Secret.fromBase32(secret) });
}

export function newTotpSecret(): string {
  return new OTPAuth.Secret({ size: 20 }).base32;
}

export function otpauthUri(secret: string, email: string): string {
  return totp(secret, email).toString();
}

export function totpCode(secret: string, timestamp = Date.now()): string {
  return totp(secret).generate({ timestamp });
}

/** Whether a text looks like a six-digit code (white space between digits allowed). */
export function looksLikeTotp(code: string): boolean {
  return /^\d{6}$/.test(code.replace(/\s/g, ''));
}

/**
 * Checks a code against the current step and one step either side (clock drift). A code is accepted once:
 * the step it belongs to must be later than `lastCounter`. Returns the accepted step, or null.
 */
export function verifyTotp(
  secret: string,
  code: string,
  lastCounter: number | null,
  timestamp = Date.now(),
): number | null {
  const token = code.replace(/\s/g, '');
  if (!/^\d{6}$/.test(token)) return null;
  const generator = totp(secret);
  const delta = generator.validate({ token, timestamp, window: 1 });
  if (delta === null) return null;
  const counter = generator.counter({ timestamp }) + delta;
  if (lastCounter !== null && counter <= lastCounter) return null;
  return counter;
}
