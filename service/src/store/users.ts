import type { AutoReply, Preferences, User } from '../../../types/dedi.js';
import type { DB } from '../db.js';
import { get, all, run } from './sql.js';

export interface UserRow {
  id: number;
  account_id: string;
  email: string;
  name: string;
  region: string;
  password_hash: string;
  signature: string;
  photo: string;
  recovery_email: string;
  prefs: string;
  roles: string;
  quota_limit: number | null;
  quota_available: number;
  totp_secret: string | null;
  totp_enabled_at: string | null;
  totp_last_counter: number | null;
  require_app_password: number;
  sends_per_hour: number;
  auto_reply: string;
  created_at: string;
}

export const DEFAULT_PREFERENCES: Preferences = {
  theme: 'system',
  timezone: 'UTC',
  notificationsEnabled: true,
  readReceipts: false,
  autoAdvance: true,
  confirmBeforeDelete: true,
  showSnippets: true,
  pageSize: 50,
  warnExternalEmail: false,
  defaultInternalSignatureId: null,
  defaultExternalSignatureId: null,
};

export const DEFAULT_AUTO_REPLY: AutoReply = {
  enabled: false,
  subject: 'Out of Office',
  body: '',
  startDate: '',
  endDate: '',
  contactsOnly: false,
};

export function userById(db: DB, id: number): UserRow | undefined {
  return get<UserRow>(db, 'SELECT * FROM users WHERE id = ?', id);
}

export function userByEmail(db: DB, email: string): UserRow | undefined {
  return get<UserRow>(db, 'SELECT * FROM users WHERE email = ?', email.trim());
}

export function allUsers(db: DB): UserRow[] {
  return all<UserRow>(db, 'SELECT * FROM users ORDER BY id');
}

export function remoteRegion(db: DB, email: string): string | undefined {
  return get<{ region: string }>(db, 'SELECT region FROM remote_mailboxes WHERE email = ?', email.trim())?.region;
}

export function preferencesOf(user: UserRow): Preferences {
  let stored: Partial<Preferences> = {};
  try {
    stored = JSON.parse(user.prefs) as Partial<Preferences>;
  } catch {
    stored = {};
  }
  return { ...DEFAULT_PREFERENCES, ...stored };
}

export function savePreferences(db: DB, userId: number, prefs: Preferences): void {
  run(db, 'UPDATE users SET prefs = ? WHERE id = ?', JSON.stringify(prefs), userId);
}

export function autoReplyOf(user: UserRow): AutoReply {
  let stored: Partial<AutoReply> = {};
  try {
    stored = JSON.parse(user.auto_reply) as Partial<AutoReply>;
  } catch {
    stored = {};
  }
  return { ...DEFAULT_AUTO_REPLY, ...stored };
}

export function userRecord(user: UserRow): User {
  const roles = JSON.parse(user.roles) as string[];
  const isAdmin = roles.includes('admin') || roles.includes('superadmin');
  return {
    email: user.email,
    name: user.name,
    signature: user.signature,
    photo: user.photo,
    recoveryEmail: user.recovery_email,
    ...preferencesOf(user),
    roles,
    isAdmin,
    isSuperadmin: roles.includes('superadmin'),
    adminPortalAvailable: isAdmin,
  };
}
