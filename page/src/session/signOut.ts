// Ending one session on the service. Whatever the answer, and whatever fails, is ignored: the
// local session is gone either way. Its limit bounds how long a silent service keeps it open.
import { shellFetch } from '../shell/bridge';
import { accountBaseUrl } from './accounts';

export const SIGN_OUT_TIMEOUT_MS = 15_000;

export async function signOutToken(token: string, baseUrl: string = accountBaseUrl()): Promise<void> {
  try {
    const response = await shellFetch(`${baseUrl.replace(/\/$/, '')}/api/mobile/auth/logout`, {
      method: 'POST',
      headers: { Accept: 'application/json', Authorization: `Bearer ${token}` },
      connectTimeoutMs: SIGN_OUT_TIMEOUT_MS,
      timeoutMs: SIGN_OUT_TIMEOUT_MS,
    });
    await response.text();
  } catch {
    // Ignored by design.
  }
}
