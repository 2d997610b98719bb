import type { OkResponse, ScheduledMessage, SendResponse, SnoozedMessage } from '../../../types/dedi.js';
import type { App } from '../app.js';
import { badRequest, isMultipart, notFound, readJson, readMultipart } from '../http/core.js';
import { pathId, text } from '../http/input.js';
import type { Context, Router } from '../http/router.js';
import { deliver } from '../mail/delivery.js';
import { emptySendFields, sendMail, validateSend, type SendFields } from '../mail/send.js';
import {
  ensureFolder,
  folderOf,
  messageByUid,
  moveRow,
  newMessageId,
  requireFolder,
  roleFolder,
  type MessageRow,
} from '../store/mail.js';
import { all, get, run } from '../store/sql.js';
import { userById } from '../store/users.js';

/** Send-form fields by their names on the wire; every value is text. */
const FIELD_NAMES: Record<keyof SendFields, string> = {
  to: 'to',
  cc: 'cc',
  bcc: 'bcc',
  subject: 'subject',
  body: 'body',
  htmlBody: 'html_body',
  mode: 'mode',
  originalUid: 'original_uid',
  originalFolder: 'original_folder',
  inReplyTo: 'in_reply_to',
  messageId: 'message_id',
};

function sendFields(source: Record<string, unknown>): SendFields {
  const fields = emptySendFields();
  for (const [key, wire] of Object.entries(FIELD_NAMES) as [keyof SendFields, string][]) {
    const value = source[wire];
    if (value === undefined || value === null) continue;
    if (typeof value === 'number' && key === 'originalUid') fields[key] = String(value);
    else if (typeof value !== 'string') throw badRequest(`Field "${wire}" must be text`);
    else fields[key] = value;
  }
  // quoted_html is accepted and ignored: the client sends the whole message in html_body.
  return fields;
}

interface ScheduledRow {
  id: number;
  user_id: number;
  send_at: string;
  payload: string;
  created_at: string;
}

function scheduledOf(r: ScheduledRow): ScheduledMessage {
  const f = JSON.parse(r.payload) as SendFields;
  return {
    id: r.id,
    sendAt: r.send_at,
    to: f.to,
    cc: f.cc,
    bcc: f.bcc,
    subject: f.subject,
    body: f.body,
    htmlBody: f.htmlBody,
    createdAt: r.created_at,
  };
}

interface SnoozeRow {
  id: number;
  message_row: number;
  until: string;
  created_at: string;
}

function snoozedOf(app: App, r: SnoozeRow): SnoozedMessage {
  const m = get<MessageRow>(app.db, 'SELECT * FROM messages WHERE id = ?', r.message_row)!;
  return {
    id: r.id,
    folder: folderOf(app.db, m).name,
    uid: m.uid,
    uuid: m.uuid,
    subject: m.subject,
    until: r.until,
    createdAt: r.created_at,
  };
}

function futureDate(body: Record<string, unknown>, key: string): string {
  const value = text(body, key, { trim: true, max: 40 });
  const t = Date.parse(value);
  if (Number.isNaN(t)) throw badRequest(`Field "${key}" must be a date-time`);
  if (t <= Date.now()) throw badRequest(`Field "${key}" must be in the future`);
  return new Date(t).toISOString();
}

const SNOOZED_FOLDER = 'Snoozed';

/** Sends scheduled mail that is due and brings snoozed mail back to the inbox, unread. */
export function runDueWork(app: App): void {
  const now = new Date().toISOString();
  for (const s of all<ScheduledRow>(app.db, 'SELECT * FROM scheduled WHERE send_at <= ? ORDER BY send_at', now)) {
    run(app.db, 'DELETE FROM scheduled WHERE id = ?', s.id);
    const user = userById(app.db, s.user_id);
    if (!user) continue;
    const fields = JSON.parse(s.payload) as SendFields;
    try {
      // A due message goes out even past the hourly allowance: it was accepted when it was scheduled.
      sendMail(app.db, user, fields, [], { rateLimited: false });
    } catch (err) {
      // Tell the sender, as a delivery report in the inbox, rather than dropping the message.
      const domain = user.email.split('@')[1] ?? 'localhost';
      deliver(app.db, user, {
        from: { name: 'Mail Delivery System', address: `mailer-daemon@${domain}` },
        to: [{ name: user.name, address: user.email }],
        cc: [],
        subject: `Undelivered: ${fields.subject}`,
        plain: `Your scheduled message "${fields.subject}" to ${fields.to} could not be sent: ${(err as Error).message}\n\n${fields.body}`,
        html: '',
        messageId: newMessageId(domain),
        inReplyTo: '',
        date: new Date().toISOString(),
        attachments: [],
        autoSubmitted: true,
      });
    }
  }
  for (const z of all<SnoozeRow & { user_id: number; return_folder: string }>(
    app.db,
    'SELECT * FROM snoozed WHERE until <= ?',
    now,
  )) {
    app.db.transaction(() => {
      run(app.db, 'DELETE FROM snoozed WHERE id = ?', z.id);
      const row = get<MessageRow>(app.db, 'SELECT * FROM messages WHERE id = ?', z.message_row);
      if (!row) return;
      moveRow(app.db, row, roleFolder(app.db, z.user_id, 'inbox'));
      run(app.db, 'UPDATE messages SET is_read = 0 WHERE id = ?', row.id);
    })();
  }
}

export function registerSendRoutes(router: Router): void {
  router.post('/api/mobile/dedi/send', 'user', async (ctx: Context): Promise<SendResponse> => {
    if (isMultipart(ctx.req)) {
      const form = await readMultipart(ctx.req);
      const attachments = form.files
        .filter((f) => f.field === 'attachments[]' || f.field === 'attachments')
        .map((f) => ({
          filename: f.filename.replace(/[\\/\u0000-\u001f]/g, '_').slice(0, 255),
          contentType: f.contentType,
          data: f.data,
        }));
      return sendMail(ctx.app.db, ctx.user, sendFields(form.fields), attachments);
    }
    return sendMail(ctx.app.db, ctx.user, sendFields(await readJson(ctx.req)), []);
  });

  router.get('/api/dedi/scheduled', 'user', (ctx): ScheduledMessage[] =>
    all<ScheduledRow>(ctx.app.db, 'SELECT * FROM scheduled WHERE user_id = ? ORDER BY send_at', ctx.user.id).map(
      scheduledOf,
    ),
  );

  // Body: the send fields (to, cc, bcc, subject, body, html_body) and `sendAt`.
  router.post('/api/dedi/scheduled', 'user', async (ctx): Promise<ScheduledMessage> => {
    const body = await readJson(ctx.req);
    const sendAt = futureDate(body, 'sendAt');
    const fields = sendFields(body);
    validateSend(fields);
    const info = run(
      ctx.app.db,
      'INSERT INTO scheduled (user_id, send_at, payload, created_at) VALUES (?, ?, ?, ?)',
      ctx.user.id,
      sendAt,
      JSON.stringify(fields),
      new Date().toISOString(),
    );
    return scheduledOf(
      get<ScheduledRow>(ctx.app.db, 'SELECT * FROM scheduled WHERE id = ?', Number(info.lastInsertRowid))!,
    );
  });

  router.delete('/api/dedi/scheduled/:id', 'user', (ctx): OkResponse => {
    const info = run(
      ctx.app.db,
      'DELETE FROM scheduled WHERE id = ? AND user_id = ?',
      pathId(ctx.params.id),
      ctx.user.id,
    );
    if (!info.changes) throw notFound('Scheduled message not found');
    return { success: true };
  });

  router.get('/api/dedi/snooze', 'user', (ctx): SnoozedMessage[] =>
    all<SnoozeRow>(ctx.app.db, 'SELECT * FROM snoozed WHERE user_id = ? ORDER BY until', ctx.user.id).map((r) =>
      snoozedOf(ctx.app, r),
    ),
  );

  // Body: `folder`, `uid` and `until`. The message waits in the "Snoozed" folder until then.
  router.post('/api/dedi/snooze', 'user', async (ctx): Promise<SnoozedMessage> => {
    const body = await readJson(ctx.req);
    const until = futureDate(body, 'until');
    const folder = requireFolder(ctx.app.db, ctx.user.id, text(body, 'folder', { trim: true, max: 300 }));
    const uid = typeof body.uid === 'number' ? body.uid : Number.NaN;
    const row = Number.isInteger(uid) ? messageByUid(ctx.app.db, folder, uid) : undefined;
    if (!row) throw notFound('Message not found');
    const id = ctx.app.db.transaction(() => {
      const snoozed = ensureFolder(ctx.app.db, ctx.user.id, SNOOZED_FOLDER);
      if (folder.id !== snoozed.id) moveRow(ctx.app.db, row, snoozed);
      run(ctx.app.db, 'DELETE FROM snoozed WHERE message_row = ?', row.id);
      return Number(
        run(
          ctx.app.db,
          'INSERT INTO snoozed (user_id, message_row, return_folder, until, created_at) VALUES (?, ?, ?, ?, ?)',
          ctx.user.id,
          row.id,
          folder.name,
          until,
          new Date().toISOString(),
        ).lastInsertRowid,
      );
    })();
    return snoozedOf(ctx.app, get<SnoozeRow>(ctx.app.db, 'SELECT * FROM snoozed WHERE id = ?', id)!);
  });

  // Cancelling brings the message back to the inbox at once.
  router.delete('/api/dedi/snooze/:id', 'user', (ctx): OkResponse => {
    const id = pathId(ctx.params.id);
    const z = get<SnoozeRow>(ctx.app.db, 'SELECT * FROM snoozed WHERE id = ? AND user_id = ?', id, ctx.user.id);
    if (!z) throw notFound('Snoozed message not found');
    ctx.app.db.transaction(() => {
      run(ctx.app.db, 'DELETE FROM snoozed WHERE id = ?', id);
      const row = get<MessageRow>(ctx.app.db, 'SELECT * FROM messages WHERE id = ?', z.message_row);
      if (row) moveRow(ctx.app.db, row, roleFolder(ctx.app.db, ctx.user.id, 'inbox'));
    })();
    return { success: true };
  });
}
