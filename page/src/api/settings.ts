// Settings calls: the user and profile, preferences, quota and large messages, the service's cache,
// and signatures. Writes lay their effect over the cache of the account active when they answer.
import { array, partial } from 'valibot';
import type { LargeMessagesResponse, Preferences, QuotaResponse, Signature, User } from '../../../types/dedi';
import * as S from '../../../types/schemas';
import {
  activeAccountKey,
  advanceSignatureGeneration,
  cachedUser,
  clearAccountCache,
  peekRecord,
  removeSignature,
  savePreferences,
  saveProfileSignature,
  saveQuota,
  saveSignatureDefaults,
  saveSignatures,
  saveUser,
  signatureGeneration,
  upsertSignature,
} from './cache';
import { get, pick, query, send } from './calls';
import { MalformedAnswer } from './request';

const Signatures = array(S.Signature);
// The page has always taken a user or preferences answer that lacks fields (a missing default
// signature is none; a preferences answer without a value keeps the value sent): what is there
// must have its type.
const UserAnswer = partial(S.User);
const PreferencesAnswer = partial(S.Preferences);

export interface ProfileInput {
  name?: string;
  signature?: string;
  photo?: string;
  recoveryEmail?: string;
}

function cacheUser(user: Partial<User>, account: string | null): void {
  saveUser(user as User, account);
  if (user.signature !== undefined) saveProfileSignature(user.signature, account);
  saveSignatureDefaults(user.defaultInternalSignatureId ?? null, user.defaultExternalSignatureId ?? null, account);
}

// ---------------------------------------------------------------------------------------------
// Signatures: one refresh at a time, and nothing fetched before a local change overwrites it.

let signatureRefresh: Promise<Signature[]> | null = null;

async function getSignatures(): Promise<Signature[] | null> {
  const account = activeAccountKey();
  const before = signatureGeneration();
  const list = await get('/signatures', Signatures);
  if (signatureGeneration() !== before) return peekRecord(account)?.signatures ?? [];
  if (list) saveSignatures(list, account);
  return list;
}

function refreshSignatures(): Promise<Signature[]> {
  if (signatureRefresh) return signatureRefresh;
  const account = activeAccountKey();
  const before = signatureGeneration();
  signatureRefresh = (async () => {
    const [list, user] = await Promise.all([
      // A malformed list counts as no list.
      get('/signatures', Signatures).catch((error: unknown) => {
        if (error instanceof MalformedAnswer) return undefined;
        throw error;
      }),
      get('/user', UserAnswer).catch(() => null),
    ]);
    if (signatureGeneration() !== before) return peekRecord(account)?.signatures ?? [];
    if (list) saveSignatures(list, account);
    if (user) cacheUser(user, account);
    if (list) return list;
    // An answer that is no list says nothing about the signatures: the cached ones stand.
    console.error('velmora: the signatures answer is not a list; the cached signatures stay');
    return peekRecord(account)?.signatures ?? [];
  })().finally(() => {
    signatureRefresh = null;
  });
  return signatureRefresh;
}

export const settingsApi = {
  // User, preferences, quota.
  async getUser(): Promise<User | null> {
    const account = activeAccountKey();
    const user = await get('/user', UserAnswer);
    if (user) cacheUser(user, account);
    return user as User | null;
  },

  async updateProfile(profile: ProfileInput): Promise<unknown> {
    const sent = pick(profile, ['name', 'signature', 'photo', 'recoveryEmail'] as const);
    const answer = await send('POST', '/user/profile', sent);
    const cached = cachedUser();
    if (cached) saveUser({ ...cached, ...sent });
    if (typeof sent.signature === 'string') {
      saveProfileSignature(sent.signature);
      advanceSignatureGeneration();
    }
    return answer;
  },

  async getPreferences(): Promise<Preferences | null> {
    const account = activeAccountKey();
    const preferences = await get('/preferences', PreferencesAnswer);
    if (preferences) {
      savePreferences(preferences as Preferences, account);
      saveSignatureDefaults(
        preferences.defaultInternalSignatureId ?? null,
        preferences.defaultExternalSignatureId ?? null,
        account,
      );
    }
    return preferences as Preferences | null;
  },

  async updatePreferences(changes: Partial<Preferences>): Promise<Preferences | null> {
    const answer = await send('POST', '/preferences', changes, PreferencesAnswer);
    const record = peekRecord();
    if (record) savePreferences({ ...(record.preferences ?? {}), ...changes });
    const names = (key: 'defaultInternalSignatureId' | 'defaultExternalSignatureId') =>
      Object.prototype.hasOwnProperty.call(changes, key);
    if (names('defaultInternalSignatureId') || names('defaultExternalSignatureId')) {
      const value = (key: 'defaultInternalSignatureId' | 'defaultExternalSignatureId') =>
        names(key) ? (answer?.[key] ?? changes[key] ?? null) : undefined;
      saveSignatureDefaults(value('defaultInternalSignatureId'), value('defaultExternalSignatureId'));
      advanceSignatureGeneration();
    }
    return answer as Preferences | null;
  },

  async clearCache(): Promise<unknown> {
    const answer = await send('POST', '/cache/clear');
    clearAccountCache();
    return answer;
  },

  async getQuota(): Promise<QuotaResponse | null> {
    const account = activeAccountKey();
    const answer = await get('/quota', S.QuotaResponse);
    saveQuota(answer?.quota ?? null, account);
    return answer;
  },

  getLargeMessages(limit = 20): Promise<LargeMessagesResponse | null> {
    return get(`/large-messages${query([['limit', limit]])}`, S.LargeMessagesResponse);
  },

  // Signatures.
  getSignatures,
  refreshSignatures,
  async createSignature(signature: { name: string; body: string; isDefault: boolean }): Promise<Signature | null> {
    const created = await send(
      'POST',
      '/signatures',
      { name: signature.name, body: signature.body, isDefault: signature.isDefault },
      S.Signature,
    );
    if (created) upsertSignature(created);
    else advanceSignatureGeneration();
    return created;
  },
  async updateSignature(
    id: number,
    signature: { name: string; body: string; isDefault: boolean },
  ): Promise<Signature | null> {
    const updated = await send(
      'PUT',
      `/signatures/${id}`,
      { name: signature.name, body: signature.body, isDefault: signature.isDefault },
      S.Signature,
    );
    if (updated) upsertSignature(updated);
    else advanceSignatureGeneration();
    return updated;
  },
  async deleteSignature(id: number): Promise<unknown> {
    const answer = await send('DELETE', `/signatures/${id}`);
    removeSignature(id);
    return answer;
  },
};
