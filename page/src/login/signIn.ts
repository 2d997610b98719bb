// The sign-in client: regional discovery, sign-in with address and password, the second-factor
// step, and signing out of everything. Requests leave through the shell's HTTP client, which lets
// through only the tenants' service origins. Failures are thrown with texts already in the user's
// language; nothing of an unfinished or failed sign-in is stored.
import type { AuthAccount, LoginResponse, TwoFactorChallenge } from '../../../types/dedi';
import { defaultApiBaseUrl } from '../core/config';
import { currentLocale, tk, translate } from '../core/locale';
import { clearAllDediCaches } from '../api/cache';
import { cancelPendingGets } from '../api/request';
import { describeError, translateErrorText } from '../api/errors';
import { shellFetch, type ShellResponse } from '../shell/bridge';
import { clearAllUnread } from '../watcher/unread';
import {
  accountBaseUrl,
  accountToken,
  clearAllSessions,
  getDeviceId,
  listAccounts,
  sessionCheckpoint,
  signedInAccounts,
  storeSession,
  type AccountRecord,
} from '../session/accounts';
import { forgetAllAccountData } from '../session/accountData';
import { signOutToken } from '../session/signOut';
import { isTokenVaultReading, storedAtBoot, tokensSaved } from '../session/tokenVault';

export { signOutToken } from '../session/signOut';

export const DISCOVER_PATH = '/api/mobile/auth/discover';
export const LOGIN_PATH = '/api/mobile/auth/login';
export const TWO_FACTOR_PATH = '/api/mobile/auth/2fa';

// Each call of a sign-in (discovery, sign-in, the market redirect, the second factor) ends within
// this limit, with an answer or a failure, so that "Signing in…" never spins on a silent service.
export const SIGN_IN_TIMEOUT_MS = 30_000;

const CANNOT_REACH = tk('Cannot reach the mail server: {detail}');
const CANNOT_REACH_PERMISSION = tk('Cannot reach the mail server (permission): {detail}');
const NETWORK_FAILED = tk('Network request failed');
const EMPTY_RESPONSE = tk('Empty response ({status})');
const INVALID_JSON = tk('Invalid JSON ({status})');
const SIGN_IN_FAILED_STATUS = tk('Sign-in failed ({status})');
const VERIFICATION_FAILED_STATUS = tk('Verification failed ({status})');
const UNEXPECTED_SIGN_IN = tk('Unexpected sign-in response.');
const UNEXPECTED_VERIFICATION = tk('Unexpected verification response.');
const NOT_KEPT = tk('Could not save the sign-in in the system keyring: {detail}');

// What the mail service says when sign-in or the second factor is refused; listed so that the
// tables translate them (a service message that matches a key is shown translated).
export const SERVICE_SIGN_IN_TEXTS = [
  tk('Invalid email or password.'),
  tk('Too many failed sign-in attempts. Please wait a few minutes and try again.'),
  tk('This mailbox is served by another region. Sign in there.'),
  tk('The sign-in request has expired. Please sign in again.'),
  tk('Invalid verification code.'),
] as const;

// The base URL the current sign-in uses: set by discovery and the market redirect, read by the
// second-factor step and written into the stored account. Page memory only, so a code step
// cannot outlive the page that started it.
let signInBaseUrl: string = defaultApiBaseUrl;

export function currentSignInBaseUrl(): string {
  return signInBaseUrl;
}

function withoutTrailingSlash(url: string): string {
  return url.replace(/\/$/, '');
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function nonEmptyText(value: unknown): string | null {
  return typeof value === 'string' && value.trim() !== '' ? value : null;
}

// A transport failure (no connection, a refused address, a time-out) as the user reads it.
function unreachable(error: unknown): Error {
  const detail = describeError(error, NETWORK_FAILED);
  const refused = detail.toLowerCase().includes('url not allowed');
  return new Error(translate(refused ? CANNOT_REACH_PERMISSION : CANNOT_REACH, { detail }));
}

// POSTs JSON to the service. An HTTP answer of any status is returned as it is; only a transport
// failure throws.
export async function postJson(
  path: string,
  body: Record<string, unknown>,
  baseUrl: string = defaultApiBaseUrl,
): Promise<ShellResponse> {
  try {
    return await shellFetch(`${withoutTrailingSlash(baseUrl)}${path}`, {
      method: 'POST',
      headers: { Accept: 'application/json', 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
      connectTimeoutMs: SIGN_IN_TIMEOUT_MS,
      timeoutMs: SIGN_IN_TIMEOUT_MS,
    });
  } catch (error) {
    throw unreachable(error);
  }
}

// The parsed body; an empty or non-JSON body fails whatever the status.
export async function readJsonBody(response: ShellResponse): Promise<unknown> {
  let text: string;
  try {
    text = await response.text();
  } catch (error) {
    throw unreachable(error);
  }
  if (text === '') throw new Error(translate(EMPTY_RESPONSE, { status: response.status }));
  try {
    return JSON.parse(text) as unknown;
  } catch {
    throw new Error(translate(INVALID_JSON, { status: response.status }));
  }
}

// The base URL that serves an address. Never fails: anything but a usable answer gives the default.
export async function discoverBaseUrl(email: string): Promise<string> {
  try {
    const response = await postJson(DISCOVER_PATH, { email });
    if (!response.ok) return defaultApiBaseUrl;
    const body = await readJsonBody(response);
    const found = isRecord(body) ? nonEmptyText(body.apiBaseUrl) : null;
    return found ? withoutTrailingSlash(found.trim()) : defaultApiBaseUrl;
  } catch {
    return defaultApiBaseUrl;
  }
}

function refusal(record: Record<string, unknown>, fallbackKey: string, status: number): Error {
  const fallback = translate(fallbackKey, { status });
  const error = typeof record.error === 'string' ? record.error : '';
  return new Error(translateErrorText(error, fallback, { fallbackTranslated: true }));
}

// The token and account of a completed sign-in, or null when either is missing. An account
// without its identifier or address could not be keyed, so it counts as missing too.
function sessionOf(record: Record<string, unknown>): { token: string; account: AccountRecord } | null {
  const token = nonEmptyText(record.token);
  const account = record.account;
  if (!token || !isRecord(account)) return null;
  if (!nonEmptyText(account.accountId) || !nonEmptyText(account.email)) return null;
  return { token, account: account as AccountRecord };
}

// Stores the session with the base URL that answered, and waits until the token is in the
// protected store, so a reload right after (adding an account) finds it. When the protected store
// refuses it, the sign-in fails and the store is put back as it was: a session whose token would
// be lost at the next start is not offered as signed in.
async function keep(session: { token: string; account: AccountRecord }): Promise<void> {
  const restore = sessionCheckpoint(session.account.accountId);
  storeSession(session.token, { ...session.account, apiBaseUrl: signInBaseUrl });
  try {
    await tokensSaved();
  } catch (error) {
    restore();
    throw new Error(translate(NOT_KEPT, { detail: describeError(error) }));
  }
}

export type SignInAnswer = (LoginResponse & Record<string, unknown>) | (TwoFactorChallenge & Record<string, unknown>);

// Signs in. With a second factor pending the answer carries twoFactorRequired and the challenge
// token, and nothing is stored; otherwise the session is stored before the answer is returned.
export async function signIn(email: string, password: string): Promise<SignInAnswer> {
  const address = email.trim();
  // The password goes exactly as typed: spaces may be part of it.
  const body = { email: address, password, deviceId: getDeviceId(), platform: 'desktop', locale: currentLocale() };
  signInBaseUrl = await discoverBaseUrl(address);

  let response = await postJson(LOGIN_PATH, body, signInBaseUrl);
  let parsed = await readJsonBody(response);
  let record = isRecord(parsed) ? parsed : {};

  // The address lives in another regional service: follow it once, never back to the same one.
  const elsewhere = nonEmptyText(record.apiBaseUrl);
  if (
    response.status === 409 &&
    record.code === 'wrong_market' &&
    elsewhere &&
    withoutTrailingSlash(elsewhere.trim()) !== signInBaseUrl
  ) {
    signInBaseUrl = withoutTrailingSlash(elsewhere.trim());
    response = await postJson(LOGIN_PATH, body, signInBaseUrl);
    parsed = await readJsonBody(response);
    record = isRecord(parsed) ? parsed : {};
  }

  if (!response.ok) throw refusal(record, SIGN_IN_FAILED_STATUS, response.status);
  if (record.twoFactorRequired === true) {
    // Without a challenge the code step could never be completed.
    if (!nonEmptyText(record.challengeToken)) throw new Error(translate(UNEXPECTED_SIGN_IN));
    return record as SignInAnswer;
  }
  const session = sessionOf(record);
  if (!session) throw new Error(translate(UNEXPECTED_SIGN_IN));
  await keep(session);
  return record as SignInAnswer;
}

// Completes a sign-in that asked for a second factor, at the base URL the sign-in used.
export async function verifyTwoFactor(
  challengeToken: string,
  code: string,
): Promise<{ token: string; account: AuthAccount } & Record<string, unknown>> {
  const response = await postJson(TWO_FACTOR_PATH, { challengeToken, code: code.trim() }, signInBaseUrl);
  const parsed = await readJsonBody(response);
  const record = isRecord(parsed) ? parsed : {};
  if (!response.ok) throw refusal(record, VERIFICATION_FAILED_STATUS, response.status);
  const session = sessionOf(record);
  if (!session) throw new Error(translate(UNEXPECTED_VERIFICATION));
  await keep(session);
  return record as { token: string; account: AuthAccount } & Record<string, unknown>;
}

// Forgets everything local at once (sessions, requests on their way, mail caches, unread claims),
// then ends every session on the service in the background: a service that never answers cannot
// keep the user signed in. Never fails; resolves when the service calls and the protected store's
// write have ended.
export function signOutAll(): Promise<void> {
  const accounts = signedInAccounts();
  const activeToken = accountToken();
  const sessions: [token: string, baseUrl: string][] =
    accounts.length === 0 && activeToken
      ? [[activeToken, accountBaseUrl()]]
      : accounts.map(({ account, token }) => [token, accountBaseUrl(account.accountId)]);
  // Before the token map's read has answered, the sessions it holds are ended once it does.
  const unread = isTokenVaultReading()
    ? listAccounts()
        .filter((account) => !accounts.some((known) => known.account.accountId === account.accountId))
        .map((account) => ({ id: account.accountId, baseUrl: accountBaseUrl(account.accountId) }))
    : [];
  const late = storedAtBoot().then((stored) =>
    Promise.all(
      unread.flatMap(({ id, baseUrl }) => {
        const token = stored.get(id);
        return token ? [signOutToken(token, baseUrl)] : [];
      }),
    ),
  );
  cancelPendingGets();
  clearAllSessions();
  clearAllDediCaches();
  forgetAllAccountData();
  clearAllUnread();
  const endings = sessions.map(([token, baseUrl]) => signOutToken(token, baseUrl));
  // The protected store's copy goes too; its failure is logged by the vault.
  return Promise.all([...endings, late, tokensSaved().catch(() => {})]).then(() => undefined);
}

// Tests only.
export function resetSignInForTests(): void {
  signInBaseUrl = defaultApiBaseUrl;
}
