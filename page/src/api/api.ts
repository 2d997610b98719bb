// `api`: every mail service call of the page (sign-in aside) and the cache and account operations
// screens use. Each call is a small request built here and performed by dediRequest. Reads cache
// into the account that was active when they started; writes marked "active" below apply their
// cache effects to the account active when the answer arrives.
import type {
  AppPasswordCreated,
  AppPasswordState,
  AutoReply,
  AutoReplyResponse,
  BlockSenderResponse,
  BlockedSender,
  Contact,
  Draft,
  DraftSaveRequest,
  DraftSaveResponse,
  Folder,
  Label,
  LargeMessagesResponse,
  ListPage,
  Message,
  MessageError,
  MessageLabel,
  MessageSummary,
  Preferences,
  QuotaResponse,
  RecipientSuggestion,
  RecoveryCodesResponse,
  Rule,
  RuleInput,
  RuleResponse,
  ScheduledMessage,
  SearchResult,
  Signature,
  SnoozedMessage,
  Template,
  TwoFactorEnableRequest,
  TwoFactorSetup,
  TwoFactorStatus,
  User,
  WithWarning,
} from '../../../types/dedi';
import { tk, translate } from '../core/locale';
import { pageEvents, sendPageEvent } from '../core/pageEvents';
import { setThemeMirror } from '../core/theme';
import {
  accountBaseUrl,
  accountToken,
  activateAccountByEmail,
  activeAccountId,
  findAccountByEmail,
  listAccounts,
  removeAccount,
  removeAccountByEmail,
  summaryUnreadCount,
  type RemovalResult,
} from '../session/accounts';
import { signOutToken } from '../session/signOut';
import { tokenVaultSettled } from '../session/tokenVault';
import {
  inboxUnreadOf,
  claimUnread,
  clearAllUnread,
  configureWatcher,
  observeUnread,
  pollNow,
  refreshUnreadFromCaches,
  withdrawUnread,
} from '../watcher/unread';
import {
  activeAccountKey,
  advanceSignatureGeneration,
  cachedFolders,
  cachedUser,
  clearAccountCache,
  clearAllDediCaches,
  clearCachedLists,
  dropMessageBodies,
  hydratePersistentCache,
  invalidateCachedList,
  invalidateCachedLists,
  peekComposeSignature,
  peekRecord,
  peekSignatureDefaults,
  peekSignatures,
  peekCachedMessage,
  persistListCache,
  persistUser,
  removeLabel,
  removeSignature,
  saveFolders,
  saveLabels,
  saveList,
  saveMessageBody,
  savePreferences,
  saveProfileSignature,
  saveQuota,
  saveSignatureDefaults,
  saveSignatures,
  saveUser,
  signatureGeneration,
  upsertLabel,
  upsertSignature,
} from './cache';
import { cancelAccountGets, cancelPendingGets, dediRequest, sendMessage } from './request';
import { forgetAccountData, forgetAllAccountData } from '../session/accountData';

export const NOT_SIGNED_IN_HERE = tk('That mailbox is not signed in on this app.');
// The desktop build sends no form tokens; the value is fixed.
const DESKTOP_CSRF_TOKEN = 'wuwayyx-wlnbe';

// ---------------------------------------------------------------------------------------------
// Request builders.

type QueryValue = string | number | boolean;

// Text values are URI-encoded; numbers and identifiers go in as they are.
export function query(params: readonly (readonly [string, QueryValue | null | undefined])[]): string {
  const parts = params
    .filter((entry): entry is readonly [string, QueryValue] => entry[1] !== null && entry[1] !== undefined)
    .map(([key, value]) => `${key}=${typeof value === 'string' ? encodeURIComponent(value) : String(value)}`);
  return parts.length > 0 ? `?${parts.join('&')}` : '';
}

function get<T>(path: string): Promise<T | null> {
  return dediRequest<T>(path);
}

function send<T>(method: 'POST' | 'PUT' | 'DELETE', path: string, body?: unknown): Promise<T | null> {
  return dediRequest<T>(path, { method, body: body === undefined ? null : JSON.stringify(body) });
}

// The fields of `source` that are set, for updates that send only what changed.
function pick<T extends object, K extends keyof T>(source: T, keys: readonly K[]): Partial<Pick<T, K>> {
  const out: Partial<Pick<T, K>> = {};
  for (const key of keys) if (source[key] !== undefined) out[key] = source[key];
  return out;
}

// ---------------------------------------------------------------------------------------------
// Account summaries and account operations.

export interface AccountSummary {
  email: string;
  accountId: string;
  active: boolean;
  photo: string;
  name: string;
  unreadCount: number;
}

function peekWebmailAccounts(): AccountSummary[] {
  const active = activeAccountId();
  return listAccounts().map((account) => {
    const user = cachedUser(account.accountId);
    const displayName = typeof account.displayName === 'string' ? account.displayName : '';
    return {
      email: account.email,
      accountId: account.accountId,
      active: account.accountId === active,
      photo: user?.photo || '',
      name: user?.name || displayName || '',
      unreadCount: summaryUnreadCount(cachedFolders(account.accountId)),
    };
  });
}

function switchWebmailAccountLocal(email: string): boolean {
  cancelPendingGets();
  return activateAccountByEmail(email);
}

async function switchWebmailAccount(email: string): Promise<{ success: true; activeEmail: string }> {
  if (!activateAccountByEmail(email)) throw new Error(translate(NOT_SIGNED_IN_HERE));
  return { success: true, activeEmail: email };
}

async function removeWebmailAccount(email: string): Promise<{ success: true } & RemovalResult> {
  // Its token is needed to end its session on the service.
  await tokenVaultSettled();
  const account = findAccountByEmail(email);
  const token = account ? accountToken(account.accountId) : null;
  const baseUrl = account ? accountBaseUrl(account.accountId) : accountBaseUrl();
  if (account) {
    // Its answers on their way are dropped: nothing of it is written back after the removal.
    cancelAccountGets(account.accountId);
    clearAccountCache(account.accountId);
    forgetAccountData(account.accountId);
    withdrawUnread(account.accountId);
  }
  const result = account ? removeAccount(account.accountId) : removeAccountByEmail(email);
  if (token) void signOutToken(token, baseUrl);
  configureWatcher();
  if (listAccounts().length === 0) {
    clearAllDediCaches();
    forgetAllAccountData();
    clearAllUnread();
    sendPageEvent(pageEvents.authLost);
  } else {
    refreshUnreadFromCaches();
  }
  return { success: true, ...result };
}

// ---------------------------------------------------------------------------------------------
// Signatures: one refresh at a time, and nothing fetched before a local change overwrites it.

let signatureRefresh: Promise<Signature[]> | null = null;

async function getSignatures(): Promise<Signature[] | null> {
  const account = activeAccountKey();
  const before = signatureGeneration();
  const list = await get<Signature[]>('/signatures');
  if (signatureGeneration() !== before) return peekRecord(account)?.signatures ?? [];
  if (Array.isArray(list)) saveSignatures(list, account);
  return list;
}

function refreshSignatures(): Promise<Signature[]> {
  if (signatureRefresh) return signatureRefresh;
  const account = activeAccountKey();
  const before = signatureGeneration();
  signatureRefresh = (async () => {
    const [list, user] = await Promise.all([get<Signature[]>('/signatures'), get<User>('/user').catch(() => null)]);
    if (signatureGeneration() !== before) return peekRecord(account)?.signatures ?? [];
    if (Array.isArray(list)) saveSignatures(list, account);
    if (user && typeof user === 'object') {
      saveUser(user, account);
      if (typeof user.signature === 'string') saveProfileSignature(user.signature, account);
      saveSignatureDefaults(user.defaultInternalSignatureId ?? null, user.defaultExternalSignatureId ?? null, account);
    }
    if (Array.isArray(list)) return list;
    // An answer that is no list says nothing about the signatures: the cached ones stand.
    console.error('velmora: the signatures answer is not a list; the cached signatures stay');
    return peekRecord(account)?.signatures ?? [];
  })().finally(() => {
    signatureRefresh = null;
  });
  return signatureRefresh;
}

// ---------------------------------------------------------------------------------------------
// The object.

export interface DraftInput extends Omit<DraftSaveRequest, 'id'> {
  id?: number | null;
}

export interface ProfileInput {
  name?: string;
  signature?: string;
  photo?: string;
  recoveryEmail?: string;
}

export type ContactsAnswer = Contact[] | { contacts: Contact[] };

export const api = {
  // Mail.
  async getFolders(): Promise<Folder[] | null> {
    const account = activeAccountKey();
    const accountId = activeAccountId();
    const folders = await get<Folder[]>('/folders');
    if (Array.isArray(folders)) {
      saveFolders(folders, account);
      if (accountId) observeUnread(accountId, inboxUnreadOf(folders));
    }
    return folders;
  },

  async getMessages(folder = 'INBOX', page = 1, filter = ''): Promise<ListPage | null> {
    const account = activeAccountKey();
    const result = await get<ListPage>(
      `/messages${query([
        ['folder', folder],
        ['page', page],
        ['filter', filter || null],
      ])}`,
    );
    if (page === 1 && result && Array.isArray(result.messages)) saveList(folder, filter || 'all', result, account);
    return result;
  },

  async getMessage(uid: number, folder = 'INBOX', safe = true): Promise<Message | MessageError | null> {
    const account = activeAccountKey();
    const message = await get<Message | MessageError>(
      `/message/${uid}${query([
        ['folder', folder],
        ['safe', safe ? '1' : '0'],
      ])}`,
    );
    if (message && !(message as MessageError).error) saveMessageBody(folder, uid, message, account);
    return message;
  },

  async getMessageByUuid(uuid: string, folder = '', safe = true): Promise<Message | MessageError | null> {
    const account = activeAccountKey();
    const message = await get<Message | MessageError>(
      `/message/uuid/${encodeURIComponent(uuid)}${query([
        ['safe', safe ? '1' : '0'],
        ['folder', folder || null],
      ])}`,
    );
    if (message && !(message as MessageError).error) {
      const found = message as Message;
      saveMessageBody(found.folder || folder, found.uid, found, account);
    }
    return message;
  },

  getThread(uid: number, folder = 'INBOX'): Promise<MessageSummary[] | null> {
    return get(`/message/${uid}/thread${query([['folder', folder]])}`);
  },

  search(text: string, folder = 'INBOX'): Promise<SearchResult | null> {
    return get(
      `/search${query([
        ['q', text],
        ['folder', folder],
      ])}`,
    );
  },

  async moveMessages(folder: string, uids: number[], target: string): Promise<unknown> {
    const answer = await send('POST', '/action/move', { folder, uids, target });
    invalidateCachedLists(folder);
    invalidateCachedLists(target);
    dropMessageBodies(folder, uids);
    return answer;
  },

  async deleteMessages(folder: string, uids: number[]): Promise<unknown> {
    const answer = await send('POST', '/action/delete', { folder, uids });
    invalidateCachedLists(folder);
    dropMessageBodies(folder, uids);
    return answer;
  },

  async flagMessages(
    folder: string,
    uids: number[],
    addFlags: string[] = [],
    removeFlags: string[] = [],
  ): Promise<unknown> {
    const answer = await send('POST', '/action/flag', { folder, uids, add_flags: addFlags, remove_flags: removeFlags });
    invalidateCachedLists('__favorites');
    return answer;
  },

  async markSpam(folder: string, uids: number[], spam = true): Promise<unknown> {
    const answer = await send('POST', '/action/spam', { folder, uids, spam });
    invalidateCachedLists(folder);
    dropMessageBodies(folder, uids);
    return answer;
  },

  markRead(folder: string, uids: number[], read = true): Promise<unknown> {
    return send('POST', '/action/read', { folder, uids, read });
  },

  blockSender(email: string, reason = ''): Promise<BlockSenderResponse | null> {
    return send('POST', '/action/block-sender', { email, reason });
  },

  unblockSender(email: string): Promise<WithWarning | null> {
    return send('POST', '/action/unblock-sender', { email });
  },

  getBlockedSenders(): Promise<BlockedSender[] | null> {
    return get('/blocked-senders');
  },

  saveDraft(draft: DraftInput): Promise<DraftSaveResponse | null> {
    return send('POST', '/draft', {
      id: draft.id ?? null,
      to: draft.to,
      cc: draft.cc,
      bcc: draft.bcc,
      subject: draft.subject,
      htmlBody: draft.htmlBody,
      body: draft.body,
      syncImap: draft.syncImap,
    });
  },

  getDraft(id: number): Promise<Draft | null> {
    return get(`/draft/${id}`);
  },

  deleteDraft(id: number): Promise<unknown> {
    return send('DELETE', `/draft/${id}`);
  },

  listDrafts(): Promise<Draft[] | null> {
    return get('/drafts');
  },

  syncMessages(folder = 'INBOX'): Promise<unknown> {
    return send('POST', '/sync', { folder });
  },

  // User, preferences, quota.
  async getUser(): Promise<User | null> {
    const account = activeAccountKey();
    const user = await get<User>('/user');
    if (user && typeof user === 'object') {
      saveUser(user, account);
      if (typeof user.signature === 'string') saveProfileSignature(user.signature, account);
      saveSignatureDefaults(user.defaultInternalSignatureId ?? null, user.defaultExternalSignatureId ?? null, account);
    }
    return user;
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
    const preferences = await get<Preferences>('/preferences');
    if (preferences && typeof preferences === 'object') {
      savePreferences(preferences, account);
      saveSignatureDefaults(
        preferences.defaultInternalSignatureId ?? null,
        preferences.defaultExternalSignatureId ?? null,
        account,
      );
    }
    return preferences;
  },

  async updatePreferences(changes: Partial<Preferences>): Promise<Preferences | null> {
    const answer = await send<Preferences>('POST', '/preferences', changes);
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
    return answer;
  },

  async clearCache(): Promise<unknown> {
    const answer = await send('POST', '/cache/clear');
    clearAccountCache();
    return answer;
  },

  async getQuota(): Promise<QuotaResponse | null> {
    const account = activeAccountKey();
    const answer = await get<QuotaResponse>('/quota');
    saveQuota(answer?.quota ?? null, account);
    return answer;
  },

  getLargeMessages(limit = 20): Promise<LargeMessagesResponse | null> {
    return get(`/large-messages${query([['limit', limit]])}`);
  },

  // Second factor.
  getTwoFactorStatus(): Promise<TwoFactorStatus | null> {
    return get('/two-factor');
  },
  setupTwoFactor(): Promise<TwoFactorSetup | null> {
    return send('POST', '/two-factor/setup');
  },
  enableTwoFactor(request: TwoFactorEnableRequest): Promise<RecoveryCodesResponse | null> {
    return send('POST', '/two-factor/enable', {
      enrollmentToken: request.enrollmentToken,
      code: request.code,
      password: request.password,
    });
  },
  disableTwoFactor(code: string): Promise<unknown> {
    return send('POST', '/two-factor/disable', { code });
  },
  regenerateRecoveryCodes(code: string): Promise<RecoveryCodesResponse | null> {
    return send('POST', '/two-factor/recovery-codes', { code });
  },

  // App passwords for other mail programs.
  getAppPasswords(): Promise<AppPasswordState | null> {
    return get('/app-passwords');
  },
  createAppPassword(label: string, password: string): Promise<AppPasswordCreated | null> {
    return send('POST', '/app-passwords', { label, password });
  },
  revokeAppPassword(id: number): Promise<AppPasswordState | null> {
    return send('DELETE', `/app-passwords/${id}`);
  },
  setAppPasswordPolicy(requireAppPassword: boolean, password: string): Promise<AppPasswordState | null> {
    return send('POST', '/app-passwords/policy', { requireAppPassword, password });
  },

  // Labels.
  async getLabels(): Promise<Label[] | null> {
    const account = activeAccountKey();
    const labels = await get<Label[]>('/labels');
    if (Array.isArray(labels)) saveLabels(labels, account);
    return labels;
  },
  async createLabel(label: { name: string; color: string }): Promise<Label | null> {
    const created = await send<Label>('POST', '/labels', { name: label.name, color: label.color });
    if (created) upsertLabel(created);
    return created;
  },
  async updateLabel(id: number, label: { name: string; color: string }): Promise<Label | null> {
    const updated = await send<Label>('PUT', `/labels/${id}`, { name: label.name, color: label.color });
    if (updated) upsertLabel(updated);
    return updated;
  },
  async deleteLabel(id: number): Promise<unknown> {
    const answer = await send('DELETE', `/labels/${id}`);
    removeLabel(id);
    return answer;
  },
  getMessageLabels(folder: string, uid: number): Promise<MessageLabel[] | null> {
    return get(
      `/message-labels${query([
        ['folder', folder],
        ['uid', uid],
      ])}`,
    );
  },
  addMessageLabel(placement: { labelId: number; folder: string; uid: number }): Promise<unknown> {
    return send('POST', '/message-labels', {
      labelId: placement.labelId,
      folder: placement.folder,
      uid: placement.uid,
    });
  },
  removeMessageLabel(id: number): Promise<unknown> {
    return send('DELETE', `/message-labels/${id}`);
  },

  // Contacts.
  getContacts(text = ''): Promise<ContactsAnswer | null> {
    return get(`/contacts${query([['q', text || null]])}`);
  },
  getRecipientSuggestions(text = ''): Promise<RecipientSuggestion[] | null> {
    return get(`/recipient-suggestions${query([['q', text || null]])}`);
  },
  createContact(contact: { email: string; name: string }): Promise<unknown> {
    return send('POST', '/contacts', { email: contact.email, name: contact.name });
  },
  updateContact(id: number, contact: { email: string; name: string }): Promise<unknown> {
    return send('PUT', `/contacts/${id}`, { email: contact.email, name: contact.name });
  },
  deleteContact(id: number): Promise<unknown> {
    return send('DELETE', `/contacts/${id}`);
  },

  // Signatures.
  getSignatures,
  refreshSignatures,
  async createSignature(signature: { name: string; body: string; isDefault: boolean }): Promise<Signature | null> {
    const created = await send<Signature>('POST', '/signatures', {
      name: signature.name,
      body: signature.body,
      isDefault: signature.isDefault,
    });
    if (created) upsertSignature(created);
    else advanceSignatureGeneration();
    return created;
  },
  async updateSignature(
    id: number,
    signature: { name: string; body: string; isDefault: boolean },
  ): Promise<Signature | null> {
    const updated = await send<Signature>('PUT', `/signatures/${id}`, {
      name: signature.name,
      body: signature.body,
      isDefault: signature.isDefault,
    });
    if (updated) upsertSignature(updated);
    else advanceSignatureGeneration();
    return updated;
  },
  async deleteSignature(id: number): Promise<unknown> {
    const answer = await send('DELETE', `/signatures/${id}`);
    removeSignature(id);
    return answer;
  },

  // Templates.
  getTemplates(): Promise<Template[] | null> {
    return get('/templates');
  },
  createTemplate(template: Omit<Template, 'id' | 'usageCount'>): Promise<Template | null> {
    return send('POST', '/templates', pick(template, ['name', 'subject', 'body', 'category'] as const));
  },
  updateTemplate(id: number, template: Omit<Template, 'id' | 'usageCount'>): Promise<Template | null> {
    return send('PUT', `/templates/${id}`, pick(template, ['name', 'subject', 'body', 'category'] as const));
  },
  deleteTemplate(id: number): Promise<unknown> {
    return send('DELETE', `/templates/${id}`);
  },
  useTemplate(id: number): Promise<unknown> {
    return send('POST', `/templates/${id}/use`);
  },

  // Rules.
  getFilters(): Promise<Rule[] | null> {
    return get('/filters');
  },
  createFilter(rule: RuleInput | Rule): Promise<RuleResponse | null> {
    const { id: _id, ...fields } = rule as Rule;
    return send('POST', '/filters', fields);
  },
  updateFilter(id: number, rule: RuleInput | Rule): Promise<RuleResponse | null> {
    const { id: _id, ...fields } = rule as Rule;
    return send('PUT', `/filters/${id}`, fields);
  },
  deleteFilter(id: number): Promise<WithWarning | null> {
    return send('DELETE', `/filters/${id}`);
  },

  // Auto-reply.
  getAutoReply(): Promise<AutoReply | null> {
    return get('/auto-reply');
  },
  updateAutoReply(settings: AutoReply): Promise<AutoReplyResponse | null> {
    return send('POST', '/auto-reply', settings);
  },

  // Scheduled sending and snoozing (offered; no screen calls them yet).
  getScheduled(): Promise<ScheduledMessage[] | null> {
    return get('/scheduled');
  },
  createScheduled(request: Record<string, unknown>): Promise<unknown> {
    return send('POST', '/scheduled', request);
  },
  cancelScheduled(id: number): Promise<unknown> {
    return send('DELETE', `/scheduled/${id}`);
  },
  getSnoozed(): Promise<SnoozedMessage[] | null> {
    return get('/snooze');
  },
  snoozeMessage(request: Record<string, unknown>): Promise<unknown> {
    return send('POST', '/snooze', request);
  },
  cancelSnooze(id: number): Promise<unknown> {
    return send('DELETE', `/snooze/${id}`);
  },

  sendMessage,

  // Members that make no request.
  hydratePersistentCache,
  peekWebmailAccounts,
  async getWebmailAccounts(): Promise<{ accounts: AccountSummary[]; csrfToken: string }> {
    return { accounts: peekWebmailAccounts(), csrfToken: DESKTOP_CSRF_TOKEN };
  },
  switchWebmailAccountLocal,
  switchWebmailAccount,
  removeWebmailAccount,
  persistUser,
  persistListCache,
  invalidateCachedLists,
  invalidateCachedList,
  clearCachedLists,
  peekCachedMessage,
  peekComposeSignature,
  peekSignatures,
  peekSignatureDefaults,
  syncDesktopBadge(folders: Folder[]): void {
    const accountId = activeAccountId();
    if (accountId) claimUnread(accountId, inboxUnreadOf(folders));
  },
  refreshDesktopBadgeFromCaches(): void {
    refreshUnreadFromCaches();
  },
  clearDesktopBadge(): void {
    clearAllUnread();
  },
  requestDesktopPoll(): void {
    pollNow();
  },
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
