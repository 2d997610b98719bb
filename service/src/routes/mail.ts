import type {
  ActionResponse,
  Draft,
  DraftSaveResponse,
  Folder,
  LargeMessagesResponse,
  ListPage,
  Message,
  MessageSummary,
  MoveResponse,
  OkResponse,
  QuotaResponse,
  SearchResult,
} from '../../../types/dedi.js';
import type { App } from '../app.js';
import { authenticate } from '../http/auth.js';
import { HttpError, badRequest, notFound, readJson } from '../http/core.js';
import { bool, int, optText, pathId, queryInt, text, textList, uidList } from '../http/input.js';
import { RawResponse, type Context, type Router } from '../http/router.js';
import { parseMailboxList } from '../mail/address.js';
import { sign, safeEqualText } from '../security/secrets.js';
import {
  FLAG_COLUMNS,
  attachmentData,
  deleteMessages,
  draftRecord,
  folderTree,
  insertMessage,
  largeMessages,
  listDrafts,
  listMessages,
  messageByRowId,
  messageByUid,
  messageByUuid,
  messageRecord,
  moveMessages,
  requireFolder,
  roleFolder,
  searchMessages,
  setFlag,
  threadOf,
  updateDraftContent,
  usedBytes,
  type FlagColumn,
  type MessageRow,
} from '../store/mail.js';
import { userByEmail, preferencesOf, type UserRow } from '../store/users.js';

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
/** How long a signed attachment address works. */
const ATTACHMENT_URL_SECONDS = 24 * 3600;
/** Messages from this size up are offered by the free-up-space list. */
export const LARGE_MESSAGE_BYTES = 256 * 1024;

function attachmentSignature(
  app: App,
  accountId: string,
  folder: string,
  uid: number,
  partId: string,
  expires: number,
): string {
  return sign(app.signingKey, [accountId, folder, uid, partId, expires].join('\n'));
}

/** An address that downloads one attachment without headers, as links and image tags need; it expires. */
export function attachmentUrlFor(app: App, user: UserRow) {
  const expires = Math.floor(Date.now() / 1000) + ATTACHMENT_URL_SECONDS;
  return (folder: string, uid: number, partId: string): string => {
    const query = new URLSearchParams({
      folder,
      account: user.account_id,
      expires: String(expires),
      sig: attachmentSignature(app, user.account_id, folder, uid, partId, expires),
    });
    return `${app.baseUrl}/api/dedi/attachment/${uid}/${encodeURIComponent(partId)}?${query}`;
  };
}

function folderParam(ctx: Context, fallback = 'INBOX'): string {
  const value = ctx.query.folder;
  if (value === undefined || value === '') return fallback;
  if (value.length > 300) throw badRequest('Folder name is too long');
  return value;
}

function uidParam(ctx: Context): number {
  return pathId(ctx.params.uid, 'uid');
}

function safeParam(ctx: Context): boolean {
  const value = ctx.query.safe;
  if (value === undefined || value === '' || value === '1' || value === 'true') return true;
  if (value === '0' || value === 'false') return false;
  throw badRequest('Query "safe" must be 1 or 0');
}

function openMessage(ctx: Context, row: MessageRow): Message {
  const safe = safeParam(ctx) && !ctx.app.rawBodies;
  return messageRecord(ctx.app.db, row, { safe, attachmentUrl: attachmentUrlFor(ctx.app, ctx.user) });
}

async function actionBody(ctx: Context) {
  const body = await readJson(ctx.req);
  const folderName = text(body, 'folder', { trim: true, max: 300 });
  const folder = requireFolder(ctx.app.db, ctx.user.id, folderName);
  return { body, folder, uids: uidList(body) };
}

function transaction<T>(app: App, fn: () => T): T {
  return app.db.transaction(fn)();
}

export function registerMailRoutes(router: Router): void {
  router.get('/api/dedi/folders', 'user', (ctx): Folder[] => folderTree(ctx.app.db, ctx.user.id));

  router.get('/api/dedi/messages', 'user', (ctx): ListPage => {
    const folder = folderParam(ctx);
    const page = queryInt(ctx.query, 'page', 1, 1, 1_000_000);
    const filter = ctx.query.filter ?? '';
    if (filter !== '' && filter !== 'all' && filter !== 'unread')
      throw badRequest('Query "filter" must be "unread" or "all"');
    const pageSize = queryInt(ctx.query, 'limit', preferencesOf(ctx.user).pageSize, 1, 200);
    return listMessages(ctx.app.db, ctx.user.id, folder, page, pageSize, filter === 'unread');
  });

  // Registered before /message/:uid/... so that "uuid" is not read as a uid.
  router.get('/api/dedi/message/uuid/:uuid', 'user', (ctx): Message => {
    const uuid = ctx.params.uuid ?? '';
    if (!UUID.test(uuid)) throw badRequest('Invalid uuid');
    const row = messageByUuid(ctx.app.db, ctx.user.id, uuid);
    if (!row) throw notFound('Message not found');
    return openMessage(ctx, row);
  });

  router.get('/api/dedi/message/:uid', 'user', (ctx): Message => {
    const folder = requireFolder(ctx.app.db, ctx.user.id, folderParam(ctx));
    const row = messageByUid(ctx.app.db, folder, uidParam(ctx));
    if (!row) throw notFound('Message not found');
    return openMessage(ctx, row);
  });

  router.get('/api/dedi/message/:uid/thread', 'user', (ctx): MessageSummary[] => {
    const folder = requireFolder(ctx.app.db, ctx.user.id, folderParam(ctx));
    const row = messageByUid(ctx.app.db, folder, uidParam(ctx));
    if (!row) throw notFound('Message not found');
    return threadOf(ctx.app.db, row);
  });

  router.get('/api/dedi/search', 'user', (ctx): SearchResult => {
    const q = (ctx.query.q ?? '').trim();
    if (!q) throw badRequest('Query "q" (the search text) is required');
    if (q.length > 200) throw badRequest('Search text is longer than 200 characters');
    return searchMessages(ctx.app.db, ctx.user.id, folderParam(ctx), q);
  });

  router.post('/api/dedi/action/move', 'user', async (ctx): Promise<MoveResponse> => {
    const { body, folder, uids } = await actionBody(ctx);
    const target = requireFolder(ctx.app.db, ctx.user.id, text(body, 'target', { trim: true, max: 300 }));
    const moved = transaction(ctx.app, () => moveMessages(ctx.app.db, folder, uids, target));
    return { success: true, folder: target.name, moved };
  });

  router.post('/api/dedi/action/delete', 'user', async (ctx): Promise<ActionResponse> => {
    const { folder, uids } = await actionBody(ctx);
    const count = transaction(ctx.app, () => deleteMessages(ctx.app.db, folder, uids));
    return { success: true, count };
  });

  router.post('/api/dedi/action/flag', 'user', async (ctx): Promise<ActionResponse> => {
    const { body, folder, uids } = await actionBody(ctx);
    const add = textList(body, 'add_flags');
    const remove = textList(body, 'remove_flags');
    if (!add.length && !remove.length) throw badRequest('Give "add_flags" or "remove_flags"');
    const column = (flag: string): FlagColumn => {
      const c = FLAG_COLUMNS[flag.toLowerCase()];
      if (!c) throw badRequest(`Unsupported flag "${flag}" (supported: \\Seen, \\Flagged, \\Answered)`);
      return c;
    };
    const changes = [...add.map((f) => [column(f), true] as const), ...remove.map((f) => [column(f), false] as const)];
    let count = 0;
    transaction(ctx.app, () => {
      for (const [c, value] of changes) count = Math.max(count, setFlag(ctx.app.db, folder, uids, c, value));
    });
    return { success: true, count };
  });

  router.post('/api/dedi/action/read', 'user', async (ctx): Promise<ActionResponse> => {
    const { body, folder, uids } = await actionBody(ctx);
    const read = body.read === undefined ? true : bool(body, 'read');
    const count = transaction(ctx.app, () => setFlag(ctx.app.db, folder, uids, 'is_read', read));
    return { success: true, count };
  });

  router.post('/api/dedi/action/spam', 'user', async (ctx): Promise<MoveResponse> => {
    const { body, folder, uids } = await actionBody(ctx);
    const spam = body.spam === undefined ? true : bool(body, 'spam');
    const target = roleFolder(ctx.app.db, ctx.user.id, spam ? 'junk' : 'inbox');
    const moved = transaction(ctx.app, () => moveMessages(ctx.app.db, folder, uids, target));
    return { success: true, folder: target.name, moved };
  });

  // Downloads take either the bearer token or the signature that the message's attachment `url` carries.
  router.get('/api/dedi/attachment/:uid/:partId', 'public', (ctx): RawResponse => {
    const uid = uidParam(ctx);
    const partId = ctx.params.partId ?? '';
    const folderName = folderParam(ctx);
    let user: UserRow;
    if (ctx.req.headers.authorization) {
      user = authenticate(ctx.app, ctx.req).user;
    } else {
      const account = ctx.query.account ?? '';
      const expires = Number(ctx.query.expires ?? '');
      const sig = ctx.query.sig ?? '';
      const found = account ? userByAccountId(ctx.app, account) : undefined;
      const valid =
        found &&
        Number.isInteger(expires) &&
        expires * 1000 > Date.now() &&
        safeEqualText(sig, attachmentSignature(ctx.app, account, folderName, uid, partId, expires));
      if (!valid || !found)
        throw new HttpError(
          403,
          'This download link is invalid or has expired. Open the message again.',
          'link_expired',
        );
      user = found;
    }
    const folder = requireFolder(ctx.app.db, user.id, folderName);
    const row = messageByUid(ctx.app.db, folder, uid);
    const file = row ? attachmentData(ctx.app.db, row.id, partId) : undefined;
    if (!file) throw notFound('Attachment not found');
    const isImage = /^image\/(png|jpeg|gif|webp)$/i.test(file.content_type);
    const encoded = encodeURIComponent(file.filename).replace(
      /['()*]/g,
      (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`,
    );
    const ascii = file.filename.replace(/[^\x20-\x7e]|["\\]/g, '_');
    return new RawResponse(
      200,
      {
        // Raster images may show inline (thumbnails); anything else is a download and never runs as a page here.
        'Content-Type': isImage ? file.content_type : 'application/octet-stream',
        'Content-Disposition': `${isImage ? 'inline' : 'attachment'}; filename="${ascii}"; filename*=UTF-8''${encoded}`,
        'Content-Length': file.data.length,
        'X-Content-Type-Options': 'nosniff',
        'Content-Security-Policy': "default-src 'none'; sandbox",
        'Cache-Control': 'private, max-age=300',
      },
      file.data,
    );
  });

  router.post('/api/dedi/draft', 'user', async (ctx): Promise<DraftSaveResponse> => {
    const body = await readJson(ctx.req);
    const id = body.id === undefined || body.id === null ? null : int(body, 'id', 1);
    const to = optText(body, 'to', '', { max: 10000 });
    const cc = optText(body, 'cc', '', { max: 10000 });
    const bcc = optText(body, 'bcc', '', { max: 10000 });
    const subject = optText(body, 'subject', '', { max: 998 });
    const html = optText(body, 'htmlBody', '', { max: 2_000_000 });
    const plain = optText(body, 'body', '', { max: 2_000_000 });
    if (body.syncImap !== undefined) bool(body, 'syncImap');
    // Drafts may hold half-typed addresses: only the valid ones become recipient records.
    const input = {
      subject,
      from: { name: ctx.user.name, address: ctx.user.email },
      to: parseMailboxList(to).mailboxes,
      cc: parseMailboxList(cc).mailboxes,
      html,
      plain,
      isRead: true,
      isDraft: true,
      draftTexts: { to, cc, bcc },
    };
    const row = transaction(ctx.app, () => {
      if (id !== null) {
        const existing = messageByRowId(ctx.app.db, ctx.user.id, id);
        if (!existing || existing.is_draft !== 1) throw notFound('Draft not found');
        return updateDraftContent(ctx.app.db, existing, input);
      }
      return insertMessage(ctx.app.db, ctx.user.id, roleFolder(ctx.app.db, ctx.user.id, 'drafts'), input);
    });
    const saved = draftRecord(ctx.app.db, row);
    return { success: true, id: row.id, uid: row.uid, folder: saved.folder };
  });

  router.get('/api/dedi/draft/:id', 'user', (ctx): Draft => {
    const row = messageByRowId(ctx.app.db, ctx.user.id, pathId(ctx.params.id));
    if (!row || row.is_draft !== 1) throw notFound('Draft not found');
    return draftRecord(ctx.app.db, row);
  });

  router.delete('/api/dedi/draft/:id', 'user', (ctx): OkResponse => {
    const row = messageByRowId(ctx.app.db, ctx.user.id, pathId(ctx.params.id));
    if (!row || row.is_draft !== 1) throw notFound('Draft not found');
    ctx.app.db.prepare('DELETE FROM messages WHERE id = ?').run(row.id);
    return { success: true };
  });

  router.get('/api/dedi/drafts', 'user', (ctx): Draft[] => listDrafts(ctx.app.db, ctx.user.id));

  // Mail is stored here directly, so there is nothing to fetch from elsewhere; the folder is still checked.
  router.post('/api/dedi/sync', 'user', async (ctx): Promise<OkResponse & { folder: string }> => {
    const body = await readJson(ctx.req);
    const name = optText(body, 'folder', 'INBOX', { trim: true, max: 300 });
    const folder = requireFolder(ctx.app.db, ctx.user.id, name);
    return { success: true, folder: folder.name };
  });

  router.post('/api/dedi/cache/clear', 'user', async (ctx): Promise<OkResponse> => {
    await readJson(ctx.req);
    return { success: true };
  });

  router.get('/api/dedi/quota', 'user', (ctx): QuotaResponse => {
    if (!ctx.user.quota_available) return { quota: null };
    const used = usedBytes(ctx.app.db, ctx.user.id);
    const limit = ctx.user.quota_limit;
    if (limit === null) return { quota: { usedBytes: used, limitBytes: null, remainingBytes: null, usedPercent: 0 } };
    return {
      quota: {
        usedBytes: used,
        limitBytes: limit,
        remainingBytes: Math.max(0, limit - used),
        usedPercent: Math.round((used / limit) * 1000) / 10,
      },
    };
  });

  router.get('/api/dedi/large-messages', 'user', (ctx): LargeMessagesResponse => {
    const limit = queryInt(ctx.query, 'limit', 20, 1, 100);
    return { messages: largeMessages(ctx.app.db, ctx.user.id, limit, LARGE_MESSAGE_BYTES) };
  });
}

function userByAccountId(app: App, accountId: string): UserRow | undefined {
  const row = app.db.prepare('SELECT email FROM users WHERE account_id = ?').get(accountId) as
    { email: string } | undefined;
  return row ? userByEmail(app.db, row.email) : undefined;
}
