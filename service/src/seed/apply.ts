import crypto from 'node:crypto';
import fs from 'node:fs';
import type { AutoReply, Preferences, RuleInput, TemplateCategory } from '../../../types/dedi.js';
import type { DB } from '../db.js';
import { parseMailbox, parseMailboxList, type Mailbox } from '../mail/address.js';
import { hashPassword } from '../security/secrets.js';
import { createStandardFolders, ensureFolder, insertMessage, usedBytes, type NewAttachment } from '../store/mail.js';
import { run } from '../store/sql.js';
import { DEFAULT_AUTO_REPLY, DEFAULT_PREFERENCES } from '../store/users.js';

/** A seed: the mailboxes a store starts with. The demo seed and fixture files share this shape. */
export interface SeedFile {
  mailboxes: SeedMailbox[];
}

export interface SeedMailbox {
  email: string;
  password: string;
  name: string;
  /** Region that serves the mailbox; absent means every instance serves it. */
  region?: string;
  accountId?: string;
  /** Base32 TOTP secret: the mailbox then needs a second factor at sign-in. */
  totpSecret?: string;
  /** Storage limit in bytes; null for no limit. Default 1 GiB. */
  quotaBytes?: number | null;
  /** Sets the limit so that the seeded mail fills this share of it (overrides `quotaBytes`). */
  quotaTargetPercent?: number;
  /** False when the quota cannot be read for this mailbox (the quota answer is null). */
  quotaAvailable?: boolean;
  roles?: string[];
  /** Messages the mailbox may send per hour (default 100). */
  sendsPerHour?: number;
  signature?: string;
  photo?: string;
  recoveryEmail?: string;
  preferences?: Partial<Preferences>;
  folders?: string[];
  labels?: { name: string; color: string }[];
  contacts?: { email: string; name?: string }[];
  signatures?: { name: string; body: string; isDefault?: boolean }[];
  templates?: { name: string; subject?: string; body?: string; category?: TemplateCategory; usageCount?: number }[];
  /** For "label" rules, `actionValue` may name the label ("label:Work"); it is stored as "label:{id}". */
  rules?: RuleInput[];
  blocked?: string[];
  autoReply?: Partial<AutoReply>;
  messages?: SeedMessage[];
  /** Bulk mail for large mailboxes (benchmarks). */
  generate?: { folder?: string; count: number };
}

export interface SeedMessage {
  /** Stable name within the mailbox: gives a stable uuid and lets replies point at it. */
  key?: string;
  folder?: string;
  from: string;
  to?: string | string[];
  cc?: string | string[];
  replyTo?: string | string[];
  subject: string;
  text?: string;
  html?: string;
  /** ISO date, or `minutesAgo` relative to seeding time. */
  date?: string;
  minutesAgo?: number;
  read?: boolean;
  flagged?: boolean;
  draft?: boolean;
  labels?: string[];
  /** Key of the message this one answers (same mailbox). */
  inReplyTo?: string;
  attachments?: SeedAttachment[];
  details?: { mailedBy?: string; signedBy?: string; encrypted?: boolean };
}

export interface SeedAttachment {
  filename: string;
  contentType?: string;
  text?: string;
  base64?: string;
  /** Generated filler of this many bytes (for large messages). */
  size?: number;
}

export function loadSeedFile(file: string): SeedFile {
  const seed = JSON.parse(fs.readFileSync(file, 'utf8')) as SeedFile;
  if (!seed || !Array.isArray(seed.mailboxes)) throw new Error(`${file}: a seed needs a "mailboxes" list`);
  return seed;
}

/** Version-5-style uuid from a name, so seeded messages keep their address across restarts. */
export function stableUuid(name: string): string {
  const hash = crypto.createHash('sha1').update(name).digest();
  hash[6] = (hash[6]! & 0x0f) | 0x50;
  hash[8] = (hash[8]! & 0x3f) | 0x80;
  const hex = hash.subarray(0, 16).toString('hex');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

function mailboxes(value: string | string[] | undefined): Mailbox[] {
  if (!value) return [];
  const text = Array.isArray(value) ? value.join(', ') : value;
  const parsed = parseMailboxList(text);
  if (parsed.invalid.length) throw new Error(`seed: invalid address ${parsed.invalid.join(', ')}`);
  return parsed.mailboxes;
}

function attachmentData(a: SeedAttachment): NewAttachment {
  let data: Buffer;
  if (a.base64 !== undefined) data = Buffer.from(a.base64, 'base64');
  else if (a.text !== undefined) data = Buffer.from(a.text, 'utf8');
  else data = fillerBytes(a.size ?? 1024, a.filename);
  return { filename: a.filename, contentType: a.contentType ?? 'application/octet-stream', data };
}

/** Deterministic bytes that do not compress to nothing. */
function fillerBytes(size: number, seed: string): Buffer {
  const out = Buffer.alloc(size);
  let block = crypto.createHash('sha256').update(seed).digest();
  for (let i = 0; i < size; i += block.length) {
    block.copy(out, i, 0, Math.min(block.length, size - i));
    block = crypto.createHash('sha256').update(block).digest();
  }
  return out;
}

const hashMemo = new Map<string, Promise<string>>();

/** Seed passwords are hashed once per process, so a reset does not pay for scrypt again. */
function seedPasswordHash(password: string): Promise<string> {
  let hash = hashMemo.get(password);
  if (!hash) {
    hash = hashPassword(password);
    hashMemo.set(password, hash);
  }
  return hash;
}

export async function applySeed(db: DB, seed: SeedFile, region: string): Promise<void> {
  const local = seed.mailboxes.filter((m) => !m.region || m.region === region);
  const remote = seed.mailboxes.filter((m) => m.region && m.region !== region);
  const hashes = await Promise.all(local.map((m) => seedPasswordHash(m.password)));
  const seedAll = db.transaction(() => {
    for (const m of remote) {
      run(db, 'INSERT OR REPLACE INTO remote_mailboxes (email, region) VALUES (?, ?)', m.email.toLowerCase(), m.region);
    }
    local.forEach((m, i) => seedMailbox(db, m, hashes[i]!, region));
  });
  seedAll();
}

function seedMailbox(db: DB, m: SeedMailbox, passwordHash: string, region: string): void {
  const email = m.email.toLowerCase();
  const now = new Date();
  const info = run(
    db,
    `INSERT INTO users (account_id, email, name, region, password_hash, signature, photo, recovery_email, prefs, roles,
       quota_limit, quota_available, totp_secret, totp_enabled_at, auto_reply, sends_per_hour, created_at)
     VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
    m.accountId ?? `acct-${stableUuid(`account:${email}`).slice(0, 13)}`,
    email,
    m.name,
    m.region ?? region,
    passwordHash,
    m.signature ?? '',
    m.photo ?? '',
    m.recoveryEmail ?? '',
    JSON.stringify({ ...DEFAULT_PREFERENCES, ...(m.preferences ?? {}) }),
    JSON.stringify(m.roles ?? []),
    m.quotaBytes === undefined ? 1024 * 1024 * 1024 : m.quotaBytes,
    m.quotaAvailable === false ? 0 : 1,
    m.totpSecret ?? null,
    m.totpSecret ? now.toISOString() : null,
    JSON.stringify({ ...DEFAULT_AUTO_REPLY, ...(m.autoReply ?? {}) }),
    m.sendsPerHour ?? 100,
    now.toISOString(),
  );
  const userId = Number(info.lastInsertRowid);
  createStandardFolders(db, userId);
  for (const name of m.folders ?? []) ensureFolder(db, userId, name);

  const labelIds = new Map<string, number>();
  for (const l of m.labels ?? []) {
    const r = run(
      db,
      'INSERT INTO labels (user_id, name, color) VALUES (?, ?, ?)',
      userId,
      l.name,
      l.color.toUpperCase(),
    );
    labelIds.set(l.name.toLowerCase(), Number(r.lastInsertRowid));
  }
  for (const c of m.contacts ?? []) {
    run(
      db,
      'INSERT OR IGNORE INTO contacts (user_id, email, name) VALUES (?, ?, ?)',
      userId,
      c.email.toLowerCase(),
      c.name ?? '',
    );
  }
  for (const s of m.signatures ?? []) {
    run(
      db,
      'INSERT INTO signatures (user_id, name, body, is_default) VALUES (?, ?, ?, ?)',
      userId,
      s.name,
      s.body,
      s.isDefault ? 1 : 0,
    );
  }
  for (const t of m.templates ?? []) {
    run(
      db,
      'INSERT INTO templates (user_id, name, subject, body, category, usage_count) VALUES (?, ?, ?, ?, ?, ?)',
      userId,
      t.name,
      t.subject ?? '',
      t.body ?? '',
      t.category ?? 'general',
      t.usageCount ?? 0,
    );
  }
  (m.rules ?? []).forEach((r, i) => {
    let actionValue = r.actionValue;
    const byName = /^label:(.+)$/.exec(actionValue);
    if (r.action === 'label' && byName && !/^\d+$/.test(byName[1]!)) {
      const id = labelIds.get(byName[1]!.toLowerCase());
      if (id === undefined) throw new Error(`seed: rule "${r.name}" names an unknown label`);
      actionValue = `label:${id}`;
    }
    run(
      db,
      `INSERT INTO rules (user_id, position, name, match_field, match_type, match_value, action, action_value, enabled)
       VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)`,
      userId,
      i,
      r.name,
      r.matchField,
      r.matchType,
      r.matchValue,
      r.action,
      actionValue,
      r.enabled === false ? 0 : 1,
    );
  });
  for (const b of m.blocked ?? []) {
    run(
      db,
      'INSERT OR IGNORE INTO blocked_senders (user_id, email, created_at) VALUES (?, ?, ?)',
      userId,
      b.toLowerCase(),
      now.toISOString(),
    );
  }

  seedMessages(db, userId, email, m.messages ?? [], labelIds, now);
  if (m.generate) generateMessages(db, userId, email, m.generate.folder ?? 'INBOX', m.generate.count, now);
  if (m.quotaTargetPercent) {
    const limit = Math.ceil((usedBytes(db, userId) * 100) / m.quotaTargetPercent);
    run(db, 'UPDATE users SET quota_limit = ? WHERE id = ?', limit, userId);
  }
}

function seedMessages(
  db: DB,
  userId: number,
  email: string,
  messages: SeedMessage[],
  labelIds: Map<string, number>,
  now: Date,
): void {
  const domain = email.split('@')[1] ?? 'localhost';
  const dated = messages.map((msg, index) => ({
    msg,
    index,
    date: msg.date
      ? new Date(msg.date).toISOString()
      : new Date(now.getTime() - (msg.minutesAgo ?? 0) * 60_000).toISOString(),
  }));
  // Oldest first, so uids grow with the date as they would have on arrival.
  dated.sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : a.index - b.index));
  const messageIds = new Map<string, string>();
  for (const { msg, index, date } of dated) {
    const key = msg.key ?? `#${index}`;
    const from = parseMailbox(msg.from);
    if (!from) throw new Error(`seed: invalid sender ${msg.from}`);
    const folder = ensureFolder(db, userId, msg.folder ?? 'INBOX');
    const messageId = `<${stableUuid(`mid:${email}:${key}`)}@${from.address.split('@')[1] ?? domain}>`;
    messageIds.set(key, messageId);
    const to = mailboxes(msg.to ?? email);
    const cc = mailboxes(msg.cc);
    const row = insertMessage(db, userId, folder, {
      uuid: stableUuid(`msg:${email}:${key}`),
      messageId,
      inReplyTo: msg.inReplyTo ? (messageIds.get(msg.inReplyTo) ?? '') : '',
      subject: msg.subject,
      from,
      to,
      cc,
      replyTo: mailboxes(msg.replyTo),
      date,
      plain: msg.text ?? '',
      html: msg.html ?? '',
      isRead: msg.read ?? false,
      isFlagged: msg.flagged ?? false,
      isDraft: msg.draft ?? false,
      draftTexts: msg.draft
        ? {
            to: Array.isArray(msg.to) ? msg.to.join(', ') : (msg.to ?? ''),
            cc: Array.isArray(msg.cc) ? msg.cc.join(', ') : (msg.cc ?? ''),
            bcc: '',
          }
        : undefined,
      attachments: (msg.attachments ?? []).map(attachmentData),
      details: {
        mailedBy: msg.details?.mailedBy ?? from.address.split('@')[1] ?? '',
        signedBy: msg.details?.signedBy ?? from.address.split('@')[1] ?? '',
        security: { method: 'tls', encrypted: msg.details?.encrypted ?? false },
      },
    });
    for (const name of msg.labels ?? []) {
      const labelId = labelIds.get(name.toLowerCase());
      if (labelId === undefined) throw new Error(`seed: message "${msg.subject}" names unknown label ${name}`);
      run(db, 'INSERT OR IGNORE INTO message_labels (label_id, message_id) VALUES (?, ?)', labelId, row.id);
    }
  }
}

const WORDS =
  'account agenda budget client deadline design draft estimate feedback invoice launch meeting milestone notes order plan proposal quarter report review roadmap schedule status summary team update'.split(
    ' ',
  );
const PEOPLE = [
  'Iris Vance',
  'Tomas Reyes',
  'Priya Natarajan',
  'Oskar Lind',
  'Mei Chen',
  'Jonah Blake',
  'Amara Okafor',
  'Lena Fischer',
];

/** Bulk mail with varied subjects, senders and bodies; one in seven unread, one in thirty starred. */
function generateMessages(db: DB, userId: number, email: string, folderName: string, count: number, now: Date): void {
  const folder = ensureFolder(db, userId, folderName);
  for (let i = 0; i < count; i++) {
    const person = PEOPLE[i % PEOPLE.length]!;
    const w1 = WORDS[(i * 7) % WORDS.length]!;
    const w2 = WORDS[(i * 13 + 5) % WORDS.length]!;
    const address = `${person.split(' ')[0]!.toLowerCase()}@partners.test`;
    const subject = `${w1[0]!.toUpperCase()}${w1.slice(1)} ${w2} #${i + 1}`;
    const text = `Hello,\n\nHere is the ${w1} ${w2} for item ${i + 1}. Reference code ref-${(i * 7919) % 100000}.\n\nBest,\n${person}`;
    insertMessage(db, userId, folder, {
      uuid: stableUuid(`gen:${email}:${folderName}:${i}`),
      subject,
      from: { name: person, address },
      to: [{ name: '', address: email }],
      date: new Date(now.getTime() - (count - i) * 60_000).toISOString(),
      plain: text,
      isRead: i % 7 !== 0,
      isFlagged: i % 30 === 0,
    });
  }
}
