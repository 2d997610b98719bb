// Ending one session on the service. Whatever the answer, and whatever fails, is ignored: the
// local session is gone either way.
import { shellFetch } from '../shell/bridge';
import { accountBaseUrl } from './accounts';

export async function signOutToken(token: string, baseUrl: string = accountBaseUrl()): Promise<void> {
  try {
    const response = await shellFetch(`${baseUrl.replace(/\/$/, '')}/api/mobile/auth/logout`, {
      method: 'POST',
      headers: { Accept: 'application/json', Authorization: `Bearer ${token}` },
      connectTimeoutMs: 15_000,
    });
    await response.text();
  } catch {
    // Ignored by design.
  }
}
