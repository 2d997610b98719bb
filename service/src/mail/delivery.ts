import type { DB } from '../db.js';
import {
  folderByName,
  insertMessage,
  newMessageId,
  roleFolder,
  type MessageRow,
  type NewAttachment,
} from '../store/mail.js';
import { all, get, run } from '../store/sql.js';
import { autoReplyOf, userByEmail, type UserRow } from '../store/users.js';
import { domainOf, formatMailbox, type Mailbox } from './address.js';
import { htmlToText } from './html.js';

/** A message on its way into mailboxes: what sending, forwarding, auto-replies and test control hand over. */
export interface Envelope {
  from: Mailbox;
  to: Mailbox[];
  cc: Mailbox[];
  replyTo?: Mailbox[];
  subject: string;
  plain: string;
  html: string;
  messageId: string;
  inReplyTo: string;
  date: string;
  attachments: NewAttachment[];
  /** Generated mail (auto-replies): never answered by another auto-reply. */
  autoSubmitted?: boolean;
  /** How many times rules have forwarded this message already; stops forwarding loops. */
  hops?: number;
}

export interface DeliveryResult {
  email: string;
  folder: string;
  uid: number;
  uuid: string;
}

const MAX_FORWARD_HOPS = 3;

interface RuleRow {
  id: number;
  name: string;
  match_field: string;
  match_type: string;
  match_value: string;
  action: string;
  action_value: string;
}

function matches(rule: RuleRow, env: Envelope): boolean {
  const needle = rule.match_value.trim().toLowerCase();
  if (!needle) return false;
  const people = (list: Mailbox[]) => list.map((m) => `${m.name} <${m.address}>`);
  const haystacks: Record<string, string[]> = {
    from: [env.from.address, env.from.name, formatMailbox(env.from)],
    to: [...env.to, ...env.cc].flatMap((m) => [m.address, m.name, `${m.name} <${m.address}>`]).concat(people(env.to)),
    subject: [env.subject],
    body: [env.plain.trim() ? env.plain : htmlToText(env.html)],
  };
  const candidates =
    rule.match_field === 'any'
      ? [...haystacks.from!, ...haystacks.to!, ...haystacks.subject!, ...haystacks.body!]
      : (haystacks[rule.match_field] ?? []);
  return candidates.some((raw) => {
    const value = raw.toLowerCase().trim();
    switch (rule.match_type) {
      case 'equals':
        return value === needle;
      case 'starts_with':
        return value.startsWith(needle);
      case 'ends_with':
        return value.endsWith(needle);
      default:
        return value.includes(needle);
    }
  });
}

export function isBlocked(db: DB, userId: number, address: string): boolean {
  return !!get(
    db,
    'SELECT 1 FROM blocked_senders WHERE user_id = ? AND (email = ? OR email = ?)',
    userId,
    address.toLowerCase(),
    `@${domainOf(address)}`,
  );
}

export interface OutboxInput {
  sender: string;
  recipients: string[];
  env: Envelope;
}

/** Files mail for addresses this service does not hold. */
export function queueOutbound(db: DB, input: OutboxInput): void {
  const payload = {
    from: formatMailbox(input.env.from),
    to: input.env.to.map(formatMailbox),
    cc: input.env.cc.map(formatMailbox),
    subject: input.env.subject,
    text: input.env.plain,
    html: input.env.html,
    inReplyTo: input.env.inReplyTo,
    date: input.env.date,
    autoSubmitted: !!input.env.autoSubmitted,
    attachments: input.env.attachments.map((a) => ({
      filename: a.filename,
      contentType: a.contentType,
      size: a.data.length,
    })),
  };
  run(
    db,
    'INSERT INTO outbox (sender, recipients, message_id, subject, payload, created_at) VALUES (?, ?, ?, ?, ?, ?)',
    input.sender,
    JSON.stringify(input.recipients),
    input.env.messageId,
    input.env.subject,
    JSON.stringify(payload),
    new Date().toISOString(),
  );
}

/**
 * Routes a message to each recipient: a mailbox of this service gets it through its delivery steps, every
 * other address goes to the outbox (one entry per message). Returns what was delivered and what was queued.
 */
export function route(db: DB, env: Envelope, recipients: Mailbox[]): { delivered: DeliveryResult[]; queued: string[] } {
  const delivered: DeliveryResult[] = [];
  const queued: string[] = [];
  const seen = new Set<string>();
  for (const r of recipients) {
    const address = r.address.toLowerCase();
    if (seen.has(address)) continue;
    seen.add(address);
    const user = userByEmail(db, address);
    if (user) delivered.push(deliver(db, user, env));
    else queued.push(address);
  }
  if (queued.length) queueOutbound(db, { sender: env.from.address, recipients: queued, env });
  return { delivered, queued };
}

/**
 * Delivery into one local mailbox: blocked senders go to Junk; otherwise the mailbox's enabled rules run in
 * order (every matching rule acts; a later move wins over an earlier one, delete wins over moves); then the
 * auto-reply answers when it applies.
 */
export function deliver(db: DB, user: UserRow, env: Envelope): DeliveryResult {
  const blocked = isBlocked(db, user.id, env.from.address);
  let folder = blocked ? roleFolder(db, user.id, 'junk') : roleFolder(db, user.id, 'inbox');
  let isRead = false;
  let isFlagged = false;
  let trashed = false;
  const labelIds: number[] = [];
  const forwards: string[] = [];

  if (!blocked) {
    const rules = all<RuleRow>(
      db,
      'SELECT * FROM rules WHERE user_id = ? AND enabled = 1 ORDER BY position, id',
      user.id,
    );
    for (const rule of rules) {
      if (!matches(rule, env)) continue;
      switch (rule.action) {
        case 'move': {
          const target = folderByName(db, user.id, rule.action_value);
          if (target) folder = target;
          break;
        }
        case 'label': {
          const id = Number(/^label:(\d+)$/.exec(rule.action_value)?.[1]);
          if (id && get(db, 'SELECT 1 FROM labels WHERE id = ? AND user_id = ?', id, user.id)) labelIds.push(id);
          break;
        }
        case 'mark_read':
          isRead = true;
          break;
        case 'star':
          isFlagged = true;
          break;
        case 'delete':
          trashed = true;
          break;
        case 'forward':
          if (rule.action_value.trim()) forwards.push(rule.action_value.trim().toLowerCase());
          break;
      }
    }
  }
  if (trashed) folder = roleFolder(db, user.id, 'trash');

  const row = insertMessage(db, user.id, folder, {
    subject: env.subject,
    from: env.from,
    to: env.to,
    cc: env.cc,
    replyTo: env.replyTo ?? [],
    date: env.date,
    html: env.html,
    plain: env.plain,
    messageId: env.messageId,
    inReplyTo: env.inReplyTo,
    isRead,
    isFlagged,
    attachments: env.attachments,
    details: {
      mailedBy: domainOf(env.from.address),
      signedBy: domainOf(env.from.address),
      security: { method: 'tls', encrypted: false },
    },
  });
  for (const id of labelIds) {
    run(db, 'INSERT OR IGNORE INTO message_labels (label_id, message_id) VALUES (?, ?)', id, row.id);
  }

  const hops = env.hops ?? 0;
  const forwardTo = forwards.filter((a) => a !== user.email.toLowerCase());
  if (forwardTo.length && hops < MAX_FORWARD_HOPS) {
    route(
      db,
      { ...env, hops: hops + 1 },
      forwardTo.map((address) => ({ name: '', address })),
    );
  }

  if (!blocked && !trashed) autoReply(db, user, env);
  return { email: user.email, folder: folder.name, uid: row.uid, uuid: row.uuid };
}

const NO_REPLY = /^(no-?reply|do-?not-?reply|mailer-daemon|postmaster|bounce[s]?|list)[-+@.]/i;

function autoReplyApplies(db: DB, user: UserRow, env: Envelope): boolean {
  const settings = autoReplyOf(user);
  if (!settings.enabled || env.autoSubmitted) return false;
  const sender = env.from.address.toLowerCase();
  if (sender === user.email.toLowerCase() || NO_REPLY.test(sender)) return false;
  const today = new Date().toISOString().slice(0, 10);
  if (settings.startDate && today < settings.startDate) return false;
  if (settings.endDate && today > settings.endDate) return false;
  if (settings.contactsOnly && !get(db, 'SELECT 1 FROM contacts WHERE user_id = ? AND email = ?', user.id, sender))
    return false;
  return !get(db, 'SELECT 1 FROM auto_reply_log WHERE user_id = ? AND sender = ?', user.id, sender);
}

/** Answers once per sender while the auto-reply is on. The reply is generated mail: it is not filed in Sent. */
function autoReply(db: DB, user: UserRow, env: Envelope): void {
  if (!autoReplyApplies(db, user, env)) return;
  const settings = autoReplyOf(user);
  run(
    db,
    'INSERT OR REPLACE INTO auto_reply_log (user_id, sender, sent_at) VALUES (?, ?, ?)',
    user.id,
    env.from.address.toLowerCase(),
    new Date().toISOString(),
  );
  const domain = domainOf(user.email);
  route(
    db,
    {
      from: { name: user.name, address: user.email },
      to: [env.from],
      cc: [],
      subject: settings.subject.trim() || `Re: ${env.subject}`,
      plain: settings.body,
      html: '',
      messageId: newMessageId(domain),
      inReplyTo: env.messageId,
      date: new Date().toISOString(),
      attachments: [],
      autoSubmitted: true,
    },
    [env.from],
  );
}

/** Marks the message a reply answers, when it is in the sender's mailbox. */
export function markAnswered(db: DB, userId: number, messageId: string): void {
  if (messageId) run(db, 'UPDATE messages SET is_answered = 1 WHERE user_id = ? AND message_id = ?', userId, messageId);
}

export function messageRowByMessageId(db: DB, userId: number, messageId: string): MessageRow | undefined {
  return get<MessageRow>(db, 'SELECT * FROM messages WHERE user_id = ? AND message_id = ? LIMIT 1', userId, messageId);
}
