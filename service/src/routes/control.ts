import type { App } from '../app.js';
import { badRequest, readJson } from '../http/core.js';
import { optBool, optText, requiredText, text } from '../http/input.js';
import type { Router } from '../http/router.js';
import { parseMailbox, parseMailboxList, type Mailbox } from '../mail/address.js';
import { deliver, type DeliveryResult } from '../mail/delivery.js';
import { newMessageId, type NewAttachment } from '../store/mail.js';
import { all, run } from '../store/sql.js';
import { userByEmail } from '../store/users.js';
import { checkMailAppCredentials } from './security.js';
import { runDueWork } from './send.js';

function addressList(value: unknown, field: string): Mailbox[] {
  if (value === undefined || value === null) return [];
  const joined = Array.isArray(value) ? value.join(', ') : value;
  if (typeof joined !== 'string') throw badRequest(`Field "${field}" must be text or a list of texts`);
  const parsed = parseMailboxList(joined);
  if (parsed.invalid.length) throw badRequest(`Invalid address in "${field}": ${parsed.invalid[0]}`);
  return parsed.mailboxes;
}

function attachmentsOf(value: unknown): NewAttachment[] {
  if (value === undefined || value === null) return [];
  if (!Array.isArray(value)) throw badRequest('Field "attachments" must be a list');
  return value.map((a: Record<string, unknown>) => {
    if (!a || typeof a !== 'object') throw badRequest('Each attachment must be an object');
    const filename = requiredText(a, 'filename', { max: 255 });
    const contentType = optText(a, 'contentType', 'application/octet-stream', { max: 100 });
    let data: Buffer;
    if (typeof a.base64 === 'string') data = Buffer.from(a.base64, 'base64');
    else if (typeof a.text === 'string') data = Buffer.from(a.text, 'utf8');
    else throw badRequest(`Attachment "${filename}" needs "base64" or "text"`);
    return { filename, contentType, data };
  });
}

/** Test-control endpoints, under /__test/. Registered only with --test-control; answered only on loopback. */
export function registerControlRoutes(router: Router): void {
  // Deliver a message now, as if it had arrived from outside, through the mailbox's delivery steps.
  router.post('/__test/deliver', 'control', async (ctx): Promise<{ delivered: DeliveryResult[] }> => {
    const body = await readJson(ctx.req);
    const to = addressList(body.to, 'to');
    if (!to.length) throw badRequest('Field "to" must name at least one mailbox');
    const from = parseMailbox(text(body, 'from', { trim: true }));
    if (!from) throw badRequest('Field "from" must be an address');
    const users = to.map((m) => {
      const user = userByEmail(ctx.app.db, m.address);
      if (!user) throw badRequest(`No mailbox ${m.address} on this service`);
      return user;
    });
    const dateText = optText(body, 'date', '', { trim: true });
    if (dateText && Number.isNaN(Date.parse(dateText))) throw badRequest('Field "date" must be a date-time');
    const envelope = {
      from,
      to,
      cc: addressList(body.cc, 'cc'),
      replyTo: addressList(body.replyTo, 'replyTo'),
      subject: optText(body, 'subject', '', { max: 998 }),
      plain: optText(body, 'text', ''),
      html: optText(body, 'html', ''),
      messageId: optText(body, 'messageId', '', { trim: true }) || newMessageId(from.address.split('@')[1] ?? ''),
      inReplyTo: optText(body, 'inReplyTo', '', { trim: true }),
      date: dateText ? new Date(dateText).toISOString() : new Date().toISOString(),
      attachments: attachmentsOf(body.attachments),
      autoSubmitted: optBool(body, 'autoSubmitted', false),
    };
    const delivered = ctx.app.db.transaction(() => users.map((u) => deliver(ctx.app.db, u, envelope)))();
    return { delivered };
  });

  router.get('/__test/outbox', 'control', (ctx) => ({
    messages: all<{
      id: number;
      sender: string;
      recipients: string;
      message_id: string;
      payload: string;
      created_at: string;
    }>(ctx.app.db, 'SELECT * FROM outbox ORDER BY id').map((r) => ({
      id: r.id,
      sender: r.sender,
      recipients: JSON.parse(r.recipients) as string[],
      messageId: r.message_id,
      createdAt: r.created_at,
      ...(JSON.parse(r.payload) as Record<string, unknown>),
    })),
  }));

  router.delete('/__test/outbox', 'control', (ctx) => {
    run(ctx.app.db, 'DELETE FROM outbox');
    return { success: true };
  });

  router.get('/__test/faults', 'control', (ctx) => ({ faults: faultsOf(ctx.app).all() }));

  router.post('/__test/faults', 'control', async (ctx) => ({ fault: faultsOf(ctx.app).add(await readJson(ctx.req)) }));

  router.delete('/__test/faults', 'control', (ctx) => {
    faultsOf(ctx.app).clear();
    return { success: true };
  });

  // Settings of the running service that tests may change; a reset puts them back as started.
  router.get('/__test/settings', 'control', (ctx) => ({ settings: { rawBodies: ctx.app.rawBodies } }));

  router.post('/__test/settings', 'control', async (ctx) => {
    const body = await readJson(ctx.req);
    if (body.rawBodies !== undefined) {
      if (typeof body.rawBodies !== 'boolean') throw badRequest('Field "rawBodies" must be true or false');
      ctx.app.rawBodies = body.rawBodies;
    }
    return { settings: { rawBodies: ctx.app.rawBodies } };
  });

  router.post('/__test/reset', 'control', async (ctx) => {
    await ctx.app.reset();
    return { success: true };
  });

  // Sends due scheduled mail and wakes due snoozes now, instead of at the next sweep.
  router.post('/__test/run-due', 'control', (ctx) => {
    runDueWork(ctx.app);
    return { success: true };
  });

  // The sign-in check another mail program (IMAP/SMTP) would go through: app passwords and their policy.
  router.post('/__test/mail-app-login', 'control', async (ctx) => {
    const body = await readJson(ctx.req);
    const email = text(body, 'email', { trim: true });
    const password = text(body, 'password');
    const via = await checkMailAppCredentials(ctx.app, email, password, ctx.req.socket.remoteAddress ?? '');
    return { accepted: via !== null, via };
  });
}

function faultsOf(app: App) {
  if (!app.faults) throw badRequest('Test control is off');
  return app.faults;
}
