import type { SendResponse } from '../../../types/dedi.js';
import type { DB } from '../db.js';
import { HttpError, badRequest } from '../http/core.js';
import {
  folderByName,
  insertMessage,
  messageByUid,
  newMessageId,
  roleFolder,
  type NewAttachment,
} from '../store/mail.js';
import { get } from '../store/sql.js';
import type { UserRow } from '../store/users.js';
import { domainOf, parseMailboxList, type Mailbox } from './address.js';
import { markAnswered, route } from './delivery.js';
import { htmlToText } from './html.js';

/** Most recipients (To, Cc and Bcc together) one message may have. */
export const MAX_RECIPIENTS = 50;

export interface SendFields {
  to: string;
  cc: string;
  bcc: string;
  subject: string;
  body: string;
  htmlBody: string;
  mode: string;
  originalUid: string;
  originalFolder: string;
  inReplyTo: string;
  /** The client's own Message-ID for the message (optional): see sendMail. */
  messageId: string;
}

export const SEND_MODES = ['new', 'reply', 'reply_all', 'forward'];

function recipients(label: string, value: string): Mailbox[] {
  const { mailboxes, invalid } = parseMailboxList(value);
  if (invalid.length) throw badRequest(`Invalid ${label} address: ${invalid[0]}`, 'invalid_recipient');
  return mailboxes;
}

/** Checks a send request before anything is stored; returns its recipients. */
export function validateSend(fields: SendFields): { to: Mailbox[]; cc: Mailbox[]; bcc: Mailbox[] } {
  const to = recipients('To', fields.to);
  const cc = recipients('Cc', fields.cc);
  const bcc = recipients('Bcc', fields.bcc);
  if (!to.length) throw badRequest('Please specify at least one recipient.', 'no_recipient');
  const count = new Set([...to, ...cc, ...bcc].map((m) => m.address)).size;
  if (count > MAX_RECIPIENTS) {
    throw badRequest(
      `This message has ${count} recipients, above the per-message limit of ${MAX_RECIPIENTS}. Split it into smaller batches or contact support about bulk sending.`,
      'too_many_recipients',
    );
  }
  if (fields.mode && !SEND_MODES.includes(fields.mode))
    throw badRequest(`Field "mode" must be one of: ${SEND_MODES.join(', ')}`);
  if (fields.subject.length > 998) throw badRequest('The subject is too long');
  if (fields.messageId && !isMessageId(fields.messageId))
    throw badRequest('Field "message_id" must be a Message-ID such as <id@domain>');
  return { to, cc, bcc };
}

/** A Message-ID as a client may name its message: one `<local@domain>` of visible characters. */
export function isMessageId(value: string): boolean {
  return value.length <= 250 && /^<[^<>@\s]+@[^<>@\s]+>$/.test(value);
}

const HOUR_MS = 3600_000;

/** Refuses a send when the mailbox has sent its hourly allowance (counted from its Sent folder). */
function checkSendingRate(db: DB, user: UserRow): void {
  const sent = roleFolder(db, user.id, 'sent');
  const since = new Date(Date.now() - HOUR_MS).toISOString();
  const row = get<{ n: number; oldest: string | null }>(
    db,
    'SELECT COUNT(*) AS n, MIN(date) AS oldest FROM messages WHERE folder_id = ? AND date > ?',
    sent.id,
    since,
  )!;
  if (row.n < user.sends_per_hour) return;
  const minutes = Math.max(1, Math.ceil((Date.parse(row.oldest!) + HOUR_MS - Date.now()) / 60_000));
  throw new HttpError(
    429,
    `You have reached your hourly sending limit. Please wait about ${minutes} minute(s) before sending again.`,
    'sending_limit',
  );
}

/**
 * Sends a message: files a copy in Sent, delivers it to mailboxes of this service and queues it for the
 * rest. A reply is threaded with the message it answers, which is marked answered.
 *
 * A client may name the message with its own Message-ID (`message_id`), as mail programs do with the
 * header. The same Message-ID sent again by the same mailbox (a client retrying a send whose answer it
 * never got) sends nothing more: the answer is the first send's, with `duplicate: true`.
 */
export function sendMail(
  db: DB,
  user: UserRow,
  fields: SendFields,
  attachments: NewAttachment[],
  options: { rateLimited: boolean } = { rateLimited: true },
): SendResponse {
  const { to, cc, bcc } = validateSend(fields);
  const sentFolder = roleFolder(db, user.id, 'sent');
  if (fields.messageId) {
    const earlier = get<{ uid: number; uuid: string }>(
      db,
      'SELECT uid, uuid FROM messages WHERE folder_id = ? AND message_id = ? LIMIT 1',
      sentFolder.id,
      fields.messageId,
    );
    if (earlier) {
      return {
        success: true,
        messageId: fields.messageId,
        sent: { folder: sentFolder.name, uid: earlier.uid, uuid: earlier.uuid },
        delivered: [],
        queued: [],
        duplicate: true,
      };
    }
  }
  if (options.rateLimited) checkSendingRate(db, user);
  const from: Mailbox = { name: user.name, address: user.email };
  let inReplyTo = fields.inReplyTo.trim();
  if (!inReplyTo && fields.originalUid && fields.originalFolder && fields.mode !== 'forward') {
    const folder = folderByName(db, user.id, fields.originalFolder);
    const original =
      folder && /^\d+$/.test(fields.originalUid) ? messageByUid(db, folder, Number(fields.originalUid)) : undefined;
    if (original) inReplyTo = original.message_id;
  }
  const html = fields.htmlBody;
  const plain = fields.body.trim() || !html ? fields.body : htmlToText(html);
  const messageId = fields.messageId || newMessageId(domainOf(user.email));
  const date = new Date().toISOString();

  return db.transaction((): SendResponse => {
    const sentRow = insertMessage(db, user.id, roleFolder(db, user.id, 'sent'), {
      subject: fields.subject,
      from,
      to,
      cc,
      date,
      html,
      plain,
      messageId,
      inReplyTo,
      isRead: true,
      attachments,
    });
    if (fields.mode === 'reply' || fields.mode === 'reply_all') markAnswered(db, user.id, inReplyTo);
    const result = route(
      db,
      { from, to, cc, subject: fields.subject, plain, html, messageId, inReplyTo, date, attachments },
      [...to, ...cc, ...bcc],
    );
    return {
      success: true,
      messageId,
      sent: { folder: roleFolder(db, user.id, 'sent').name, uid: sentRow.uid, uuid: sentRow.uuid },
      delivered: result.delivered.map((d) => d.email),
      queued: result.queued,
    };
  })();
}

export function emptySendFields(): SendFields {
  return {
    to: '',
    cc: '',
    bcc: '',
    subject: '',
    body: '',
    htmlBody: '',
    mode: 'new',
    originalUid: '',
    originalFolder: '',
    inReplyTo: '',
    messageId: '',
  };
}
