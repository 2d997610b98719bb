// The mail cache: per account, the last folder tree, labels, signatures, profile, preferences,
// quota, a bounded set of list pages and a bounded set of opened messages. It lives in memory and
// is written to storage lazily (coalesced, on idle), one entry per account, under a size ceiling.
// No failure of the cache is ever shown or stops a caller.
import type { Folder, Label, Message, Preferences, Quota, Signature } from '../../../types/dedi';
import { activeAccountId, getAccount, isListedAccountKey } from '../session/accounts';
import { readCachedFoldersWith } from '../watcher/unread';

export const CACHE_KEY_PREFIX = 'velmora.desktop.mailcache.v1';
export const MAX_BODIES = 40;
export const MAX_LISTS = 48;
export const MAX_RECORD_CHARS = 2_500_000;
export const MIN_LISTS_KEPT = 8;
export const IDLE_WRITE_TIMEOUT_MS = 2000;
export const FALLBACK_WRITE_DELAY_MS = 400;

export type ListFilter = 'all' | 'unread';

export interface CachedListPage {
  messages: unknown[];
  totalPages: number;
  total: number;
  unreadCount: number;
}

export interface CachedBody {
  savedAt: number;
  message: Message;
}

// The user as the cache keeps it: texts always present, the rest only when the service sent it.
export interface NormalizedUser {
  email: string;
  name: string;
  signature: string;
  photo: string;
  recoveryEmail: string;
  theme?: string;
  timezone?: string;
  notificationsEnabled?: boolean;
  readReceipts?: boolean;
  autoAdvance?: boolean;
  confirmBeforeDelete?: boolean;
  showSnippets?: boolean;
  warnExternalEmail?: boolean;
  isAdmin?: boolean;
  isSuperadmin?: boolean;
  adminPortalAvailable?: boolean;
  defaultInternalSignatureId?: number;
  defaultExternalSignatureId?: number;
  pageSize?: number;
  roles?: unknown[];
  impersonator: unknown;
}

// The preferences as the service last sent them (any further fields are kept as received).
export type CachedPreferences = Partial<Preferences>;

export interface DediCacheRecord {
  user: NormalizedUser | null;
  folders: Folder[];
  labels: Label[];
  signatures: Signature[];
  profileSignature: string;
  defaultInternalId: number | null;
  defaultExternalId: number | null;
  preferences: CachedPreferences | null;
  quota: Quota | null;
  lists: Record<string, CachedListPage>;
  bodies: Record<string, CachedBody>;
  updatedAt: number;
}

export function emptyRecord(): DediCacheRecord {
  return {
    user: null,
    folders: [],
    labels: [],
    signatures: [],
    profileSignature: '',
    defaultInternalId: null,
    defaultExternalId: null,
    preferences: null,
    quota: null,
    lists: {},
    bodies: {},
    updatedAt: 0,
  };
}

const PREFERENCE_FIELDS = [
  'theme',
  'timezone',
  'notificationsEnabled',
  'readReceipts',
  'autoAdvance',
  'confirmBeforeDelete',
  'showSnippets',
  'pageSize',
  'warnExternalEmail',
  'defaultInternalSignatureId',
  'defaultExternalSignatureId',
] as const;

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// A default signature id counts only as a finite number above 0 (text holding one is read).
export function positiveId(value: unknown): number | null {
  if (typeof value !== 'number' && typeof value !== 'string') return null;
  if (typeof value === 'string' && value.trim() === '') return null;
  const n = Number(value);
  return Number.isFinite(n) && n > 0 ? n : null;
}

export function normalizeUser(value: unknown): NormalizedUser | null {
  if (!isRecord(value)) return null;
  const text = (key: string) => (typeof value[key] === 'string' ? (value[key] as string) : '');
  const user: NormalizedUser = {
    email: text('email'),
    name: text('name'),
    signature: text('signature'),
    photo: text('photo'),
    recoveryEmail: text('recoveryEmail'),
    impersonator: value.impersonator ?? null,
  };
  for (const key of ['theme', 'timezone'] as const) {
    if (typeof value[key] === 'string') user[key] = value[key] as string;
  }
  for (const key of [
    'notificationsEnabled',
    'readReceipts',
    'autoAdvance',
    'confirmBeforeDelete',
    'showSnippets',
    'warnExternalEmail',
    'isAdmin',
    'isSuperadmin',
    'adminPortalAvailable',
  ] as const) {
    if (typeof value[key] === 'boolean') user[key] = value[key] as boolean;
  }
  for (const key of ['defaultInternalSignatureId', 'defaultExternalSignatureId'] as const) {
    const raw = value[key];
    if (raw !== undefined && raw !== null) {
      const n = Number(raw);
      if (Number.isFinite(n)) user[key] = n;
    }
  }
  if (typeof value.pageSize === 'number') user.pageSize = value.pageSize;
  if (Array.isArray(value.roles)) user.roles = value.roles;
  return user;
}

// ---------------------------------------------------------------------------------------------
// Keys and records.

export function listKey(folder: string, filter: string): string {
  return `${folder}\u0000${filter || 'all'}`;
}

export function bodyKey(folder: string, uid: number | string): string {
  return `${folder}\u0000${uid}`;
}

export function storageKeyFor(account: string): string {
  return `${CACHE_KEY_PREFIX}:${account}`;
}

// The active account's cache key: its accountId, or its address when it has none.
export function activeAccountKey(): string | null {
  const id = activeAccountId();
  if (id) return id;
  return getAccount()?.email || null;
}

// Whether a cache key still names a signed-in mailbox. Every write checks it, so that an answer
// or a watcher event that arrives after its mailbox was removed writes nothing back.
export { isListedAccountKey };

const records = new Map<string, DediCacheRecord>();
const dirty = new Set<string>();

function loadRecord(account: string): DediCacheRecord {
  const record = emptyRecord();
  let text: string | null = null;
  try {
    text = window.localStorage.getItem(storageKeyFor(account));
  } catch {
    text = null;
  }
  if (text === null) return record;
  let stored: unknown;
  try {
    stored = JSON.parse(text);
  } catch {
    return record;
  }
  if (!isRecord(stored)) return record;
  record.user = normalizeUser(stored.user);
  if (Array.isArray(stored.folders)) record.folders = stored.folders as Folder[];
  if (Array.isArray(stored.labels)) record.labels = stored.labels as Label[];
  if (Array.isArray(stored.signatures)) record.signatures = stored.signatures as Signature[];
  if (typeof stored.profileSignature === 'string') record.profileSignature = stored.profileSignature;
  record.defaultInternalId = positiveId(stored.defaultInternalId);
  record.defaultExternalId = positiveId(stored.defaultExternalId);
  if (isRecord(stored.preferences)) record.preferences = stored.preferences as CachedPreferences;
  record.quota = (stored.quota ?? null) as Quota | null;
  if (isRecord(stored.lists)) record.lists = stored.lists as Record<string, CachedListPage>;
  if (isRecord(stored.bodies)) record.bodies = stored.bodies as Record<string, CachedBody>;
  if (typeof stored.updatedAt === 'number') record.updatedAt = stored.updatedAt;
  return record;
}

function recordFor(account: string): DediCacheRecord {
  let record = records.get(account);
  if (!record) {
    record = loadRecord(account);
    records.set(account, record);
  }
  return record;
}

function resolveAccount(account?: string | null): string | null {
  return account ?? activeAccountKey();
}

// Reads one account's record (the active one's by default); null without an account.
export function peekRecord(account?: string | null): DediCacheRecord | null {
  const key = resolveAccount(account);
  return key === null ? null : recordFor(key);
}

// Applies a change to one account's record and schedules its write.
function change(account: string | null | undefined, apply: (record: DediCacheRecord) => void): void {
  const key = resolveAccount(account);
  if (key === null || !isListedAccountKey(key)) return;
  const record = recordFor(key);
  apply(record);
  record.updatedAt = Date.now();
  dirty.add(key);
  scheduleWrite();
}

// ---------------------------------------------------------------------------------------------
// Writing to storage.

type Cancel = () => void;
let scheduled: Cancel | null = null;

function scheduleWrite(): void {
  if (scheduled) return;
  const run = () => {
    scheduled = null;
    flushDediCaches();
  };
  if (typeof window.requestIdleCallback === 'function') {
    const handle = window.requestIdleCallback(run, { timeout: IDLE_WRITE_TIMEOUT_MS });
    scheduled = () => window.cancelIdleCallback(handle);
  } else {
    const handle = window.setTimeout(run, FALLBACK_WRITE_DELAY_MS);
    scheduled = () => window.clearTimeout(handle);
  }
}

// Length a member "key": value adds to its object's JSON text (with the separating comma).
function memberLength(key: string, value: unknown): number {
  return JSON.stringify(key).length + 1 + JSON.stringify(value).length + 1;
}

// Brings a record under the ceiling: the oldest bodies first, then list pages (oldest stored
// first, keeping at least 8), then the profile photo. Returns the record's JSON text.
export function trimRecord(record: DediCacheRecord, text: string = JSON.stringify(record)): string {
  if (text.length <= MAX_RECORD_CHARS) return text;
  let length = text.length;
  const bodies = Object.entries(record.bodies).sort((a, b) => a[1].savedAt - b[1].savedAt);
  for (const [key, body] of bodies) {
    if (length <= MAX_RECORD_CHARS) break;
    length -= memberLength(key, body);
    delete record.bodies[key];
  }
  for (const key of Object.keys(record.lists)) {
    if (length <= MAX_RECORD_CHARS || Object.keys(record.lists).length <= MIN_LISTS_KEPT) break;
    length -= memberLength(key, record.lists[key]);
    delete record.lists[key];
  }
  if (length > MAX_RECORD_CHARS && record.user && record.user.photo) {
    length -= JSON.stringify(record.user.photo).length - 2;
    record.user.photo = '';
  }
  return JSON.stringify(record);
}

function writeRecord(account: string, record: DediCacheRecord): void {
  const key = storageKeyFor(account);
  const text = trimRecord(record);
  try {
    window.localStorage.setItem(key, text);
    return;
  } catch {
    // Storage full: try once more without the message bodies.
  }
  try {
    window.localStorage.setItem(key, JSON.stringify({ ...record, bodies: {} }));
  } catch {
    // The record stays complete in memory.
  }
}

// Writes every changed record now (also on hide and unload).
export function flushDediCaches(): void {
  if (scheduled) {
    scheduled();
    scheduled = null;
  }
  for (const account of [...dirty]) {
    dirty.delete(account);
    const record = records.get(account);
    if (record && isListedAccountKey(account)) writeRecord(account, record);
  }
}

let lifecycleHooked = false;

export function installCacheLifecycle(): void {
  if (lifecycleHooked) return;
  lifecycleHooked = true;
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') flushDediCaches();
  });
  window.addEventListener('pagehide', flushDediCaches);
  window.addEventListener('beforeunload', flushDediCaches);
}

// ---------------------------------------------------------------------------------------------
// Reading.

export interface HydratedCache {
  user: NormalizedUser | null;
  folders: Folder[];
  labels: Label[];
  signatures: Signature[];
  preferences: CachedPreferences | null;
  quota: Quota | null;
  lists: Record<string, CachedListPage>;
}

// The active account's cached data for a first paint, or null when nothing is cached.
export function hydratePersistentCache(): HydratedCache | null {
  const record = peekRecord();
  if (!record) return null;
  const empty =
    record.user === null &&
    record.folders.length === 0 &&
    record.labels.length === 0 &&
    record.signatures.length === 0 &&
    record.preferences === null &&
    record.quota === null &&
    Object.keys(record.lists).length === 0;
  if (empty) return null;
  return {
    user: record.user,
    folders: record.folders,
    labels: record.labels,
    signatures: record.signatures,
    preferences: record.preferences,
    quota: record.quota,
    lists: { ...record.lists },
  };
}

export function cachedFolders(account?: string | null): Folder[] | null {
  const record = peekRecord(account);
  return record && record.folders.length > 0 ? record.folders : null;
}

export function cachedUser(account?: string | null): NormalizedUser | null {
  return peekRecord(account)?.user ?? null;
}

export function peekCachedMessage(uid: number | string, folder: string): Message | null {
  return peekRecord()?.bodies[bodyKey(folder, uid)]?.message ?? null;
}

export function peekCachedList(folder: string, filter: string, account?: string | null): CachedListPage | null {
  return peekRecord(account)?.lists[listKey(folder, filter)] ?? null;
}

export function peekSignatures(): Signature[] {
  return peekRecord()?.signatures ?? [];
}

export function peekSignatureDefaults(): { internalId: number | null; externalId: number | null } {
  const record = peekRecord();
  return { internalId: record?.defaultInternalId ?? null, externalId: record?.defaultExternalId ?? null };
}

// The signature of a new message: the default for the case, the one marked default, the only
// one, the profile signature; the first with a body that is not blank.
export function peekComposeSignature(options: { external: boolean }): string | null {
  const record = peekRecord();
  if (!record) return null;
  const bodyOf = (signature: Signature | undefined) =>
    signature && typeof signature.body === 'string' ? signature.body.trim() : '';
  const defaultId = options.external ? record.defaultExternalId : record.defaultInternalId;
  const id = positiveId(defaultId);
  if (id !== null) {
    const chosen = bodyOf(record.signatures.find((s) => Number(s.id) === id));
    if (chosen) return chosen;
  }
  const marked = bodyOf(record.signatures.find((s) => s.isDefault));
  if (marked) return marked;
  if (record.signatures.length === 1) {
    const only = bodyOf(record.signatures[0]);
    if (only) return only;
  }
  const profile = (record.user ? record.user.signature : record.profileSignature).trim();
  return profile || null;
}

// ---------------------------------------------------------------------------------------------
// The signature generation: advanced by every local change of a signature, of the profile
// signature or of a default choice; fetches compare it before and after.

let generation = 0;

export function signatureGeneration(): number {
  return generation;
}

export function advanceSignatureGeneration(): void {
  generation += 1;
}

// ---------------------------------------------------------------------------------------------
// Writing.

export function saveUser(user: unknown, account?: string | null): void {
  change(account, (r) => {
    r.user = normalizeUser(user);
    r.profileSignature = r.user?.signature ?? '';
  });
}

export function persistUser(user: unknown): void {
  saveUser(user);
}

export function saveFolders(folders: Folder[], account?: string | null): void {
  change(account, (r) => {
    r.folders = folders;
  });
}

export function saveQuota(quota: Quota | null | undefined, account?: string | null): void {
  change(account, (r) => {
    r.quota = quota ?? null;
  });
}

function dropVirtualList(r: DediCacheRecord, labelId: number | string): void {
  const folder = `__label_${labelId}`;
  delete r.lists[listKey(folder, 'all')];
  delete r.lists[listKey(folder, 'unread')];
  const prefix = `${folder}\u0000`;
  for (const key of Object.keys(r.bodies)) {
    if (key.startsWith(prefix)) delete r.bodies[key];
  }
}

export function saveLabels(labels: Label[], account?: string | null): void {
  change(account, (r) => {
    const kept = new Set(labels.map((l) => String(l.id)));
    for (const old of r.labels) {
      if (!kept.has(String(old.id))) dropVirtualList(r, old.id);
    }
    r.labels = labels;
  });
}

export function upsertLabel(label: Label, account?: string | null): void {
  if (!isRecord(label)) return;
  change(account, (r) => {
    const at = r.labels.findIndex((l) => String(l.id) === String(label.id));
    if (at >= 0) r.labels[at] = { ...r.labels[at], ...label } as Label;
    else r.labels.push(label);
  });
}

export function removeLabel(id: number | string, account?: string | null): void {
  change(account, (r) => {
    r.labels = r.labels.filter((l) => String(l.id) !== String(id));
    dropVirtualList(r, id);
  });
}

export function saveSignatures(signatures: Signature[], account?: string | null): void {
  change(account, (r) => {
    r.signatures = signatures;
  });
}

export function upsertSignature(signature: Signature, account?: string | null): void {
  if (!isRecord(signature)) return;
  change(account, (r) => {
    if (signature.isDefault) r.signatures = r.signatures.map((s) => ({ ...s, isDefault: false }));
    const at = r.signatures.findIndex((s) => String(s.id) === String(signature.id));
    if (at >= 0) r.signatures[at] = { ...r.signatures[at], ...signature } as Signature;
    else r.signatures.push(signature);
  });
  advanceSignatureGeneration();
}

export function removeSignature(id: number | string, account?: string | null): void {
  change(account, (r) => {
    r.signatures = r.signatures.filter((s) => String(s.id) !== String(id));
  });
  advanceSignatureGeneration();
}

export function saveProfileSignature(text: string, account?: string | null): void {
  change(account, (r) => {
    r.profileSignature = text;
    if (r.user) r.user.signature = text;
  });
}

// Each given id is stored as a positive number or null; an id not given is left alone.
export function saveSignatureDefaults(internalId: unknown, externalId: unknown, account?: string | null): void {
  change(account, (r) => {
    if (internalId !== undefined) r.defaultInternalId = positiveId(internalId);
    if (externalId !== undefined) r.defaultExternalId = positiveId(externalId);
  });
}

export function savePreferences(preferences: CachedPreferences, account?: string | null): void {
  if (!isRecord(preferences)) return;
  change(account, (r) => {
    r.preferences = preferences;
    if (r.user) {
      const user = r.user as unknown as Record<string, unknown>;
      for (const field of PREFERENCE_FIELDS) {
        if (preferences[field] !== undefined) user[field] = preferences[field];
      }
    }
  });
}

export function saveList(folder: string, filter: string, page: unknown, account?: string | null): void {
  if (!folder || !isRecord(page) || !Array.isArray(page.messages)) return;
  const messages = page.messages as unknown[];
  const stored: CachedListPage = {
    messages,
    totalPages: typeof page.totalPages === 'number' ? page.totalPages : 1,
    total: typeof page.total === 'number' ? page.total : messages.length,
    unreadCount: typeof page.unreadCount === 'number' ? page.unreadCount : 0,
  };
  change(account, (r) => {
    r.lists[listKey(folder, filter)] = stored;
    const keys = Object.keys(r.lists);
    for (let i = 0; i < keys.length - MAX_LISTS; i++) delete r.lists[keys[i] as string];
  });
}

export function persistListCache(folder: string, filter: string, page: unknown): void {
  saveList(folder, filter, page);
}

export function invalidateCachedLists(folder: string, account?: string | null): void {
  change(account, (r) => {
    delete r.lists[listKey(folder, 'all')];
    delete r.lists[listKey(folder, 'unread')];
  });
}

export function invalidateCachedList(folder: string, filter: string): void {
  change(null, (r) => {
    delete r.lists[listKey(folder, filter || 'all')];
  });
}

export function clearCachedLists(): void {
  change(null, (r) => {
    r.lists = {};
  });
}

export function saveMessageBody(
  folder: string,
  uid: number | string | null | undefined,
  message: unknown,
  account?: string | null,
): void {
  if (!folder || uid === null || uid === undefined || uid === '' || !isRecord(message) || message.error) return;
  change(account, (r) => {
    const key = bodyKey(folder, uid);
    // Re-inserted, so that the stored order is the saving order for equal times.
    delete r.bodies[key];
    r.bodies[key] = { savedAt: Date.now(), message: message as unknown as Message };
    const entries = Object.entries(r.bodies);
    if (entries.length > MAX_BODIES) {
      entries.sort((a, b) => a[1].savedAt - b[1].savedAt);
      for (const [old] of entries.slice(0, entries.length - MAX_BODIES)) delete r.bodies[old];
    }
  });
}

export function dropMessageBodies(folder: string, uids: readonly (number | string)[], account?: string | null): void {
  change(account, (r) => {
    for (const uid of uids) delete r.bodies[bodyKey(folder, uid)];
  });
}

// Forgets one account's cache: memory, its pending write and its storage entry.
export function clearAccountCache(account?: string | null): void {
  const key = resolveAccount(account);
  if (key === null) return;
  records.delete(key);
  dirty.delete(key);
  try {
    window.localStorage.removeItem(storageKeyFor(key));
  } catch {
    // Nothing more to do.
  }
}

// Every account's cache, also entries of accounts this page never loaded.
export function clearAllDediCaches(): void {
  records.clear();
  dirty.clear();
  try {
    const prefix = `${CACHE_KEY_PREFIX}:`;
    const keys: string[] = [];
    for (let i = 0; i < window.localStorage.length; i++) {
      const key = window.localStorage.key(i);
      if (key !== null && key.startsWith(prefix)) keys.push(key);
    }
    for (const key of keys) window.localStorage.removeItem(key);
  } catch {
    // Nothing more to do.
  }
}

// Tests only: forget memory and pending writes without writing.
export function resetCacheForTests(): void {
  if (scheduled) scheduled();
  scheduled = null;
  records.clear();
  dirty.clear();
  generation = 0;
}

// The watcher's client counts the mailboxes it has had no report for from their cached folders.
readCachedFoldersWith(cachedFolders);
