// `api`: every mail service call of the page (sign-in aside) and the cache and account operations
// screens use, composed from one module per domain. Each call is a small request built there and
// performed by dediRequest, its answer checked against the shape it must have. Reads cache into
// the account that was active when they started; writes apply their cache effects to the account
// active when the answer arrives.
import { setThemeMirror } from '../core/theme';
import { accountToken } from '../session/accounts';
import { tokenVaultSettled } from '../session/tokenVault';
import { accountsApi } from './accountCleanup';
import {
  clearCachedLists,
  hydratePersistentCache,
  invalidateCachedList,
  invalidateCachedLists,
  peekCachedMessage,
  peekComposeSignature,
  peekSignatureDefaults,
  peekSignatures,
  persistListCache,
  persistUser,
} from './cache';
import { contactsApi } from './contacts';
import { mailApi } from './mail';
import { rulesApi } from './rules';
import { securityApi } from './security';
import { settingsApi } from './settings';
import { templatesApi } from './templates';

export { NOT_SIGNED_IN_HERE, type AccountSummary } from './accountCleanup';
export { query } from './calls';
export type { ContactsAnswer } from './contacts';
export type { DraftInput } from './mail';
export type { ProfileInput } from './settings';

const { fetchFolders: _fetchFolders, ...mail } = mailApi;

export const api = {
  ...mail,
  ...settingsApi,
  ...securityApi,
  ...contactsApi,
  ...templatesApi,
  ...rulesApi,
  ...accountsApi,

  // Members that make no request.
  hydratePersistentCache,
  persistUser,
  persistListCache,
  invalidateCachedLists,
  invalidateCachedList,
  clearCachedLists,
  peekCachedMessage,
  peekComposeSignature,
  peekSignatures,
  peekSignatureDefaults,
};

// The desktop build sends no form token.
export function csrfToken(): string {
  return '';
}

// The theme choice is mirrored to the signed-in mailbox's preferences. Without a signed-in
// account there is no mailbox to mirror to, and an unauthenticated call would only end in the
// session-expired flow.
export function installThemeMirror(): void {
  setThemeMirror((theme) => {
    void tokenVaultSettled().then(() => {
      if (!accountToken()) return;
      api.updatePreferences({ theme }).catch(() => {});
    });
  });
}
