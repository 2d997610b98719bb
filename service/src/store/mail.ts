import crypto from 'node:crypto';
import type {
  Address,
  Attachment,
  Draft,
  Folder,
  FolderRole,
  LargeMessage,
  ListPage,
  Message,
  MessageDetails,
  MessageSummary,
  MovedMessage,
  SearchResult,
} from '../../../types/dedi.js';
import type { DB } from '../db.js';
import { badRequest, notFound } from '../http/core.js';
import { type Mailbox, toAddress } from '../mail/address.js';
import { htmlToText, preview, safeHtml } from '../mail/html.js';
import { all, get, likeEscape, run } from './sql.js';

export interface FolderRow {
  id: number;
  user_id: number;
  name: string;
  display_name: string;
  role: FolderRole | null;
  parent_id: number | null;
  position: number;
  uid_next: number;
}

export interface MessageRow {
  id: number;
  user_id: number;
  folder_id: number;
  uid: number;
  uuid: string;
  message_id: string;
  in_reply_to: string;
  thread_id: string;
  subject: string;
  from_name: string;
  from_address: string;
  to_json: string;
  cc_json: string;
  reply_to_json: string;
  date: string;
  html_body: string;
  plain_body: string;
  preview: string;
  is_read: number;
  is_flagged: number;
  is_answered: number;
  is_draft: number;
  draft_to: string;
  draft_cc: string;
  draft_bcc: string;
  has_attachments: number;
  size: number;
  details_json: string;
}

export interface AttachmentRow {
  id: number;
  message_id: number;
  part_id: string;
  filename: string;
  content_type: string;
  size: number;
}

export interface NewAttachment {
  filename: string;
  contentType: string;
  data: Buffer;
}

export interface NewMessage {
  subject: string;
  from: Mailbox;
  to: Mailbox[];
  cc?: Mailbox[];
  replyTo?: Mailbox[];
  date?: string;
  html?: string;
  plain?: string;
  messageId?: string;
  inReplyTo?: string;
  uuid?: string;
  isRead?: boolean;
  isFlagged?: boolean;
  isDraft?: boolean;
  draftTexts?: { to: string; cc: string; bcc: string };
  attachments?: NewAttachment[];
  details?: Partial<Omit<MessageDetails, 'replyTo'>>;
}

/** The standard folders every mailbox has, in the order the tree lists them. */
export const STANDARD_FOLDERS: { name: string; role: FolderRole; displayName: string }[] = [
  { name: 'INBOX', role: 'inbox', displayName: 'Inbox' },
  { name: 'Sent', role: 'sent', displayName: 'Sent' },
  { name: 'Drafts', role: 'drafts', displayName: 'Drafts' },
  { name: 'Junk', role: 'junk', displayName: 'Junk' },
  { name: 'Trash', role: 'trash', displayName: 'Trash' },
  { name: 'Archive', role: 'archive', displayName: 'Archive' },
];

/** Nested folder names use this delimiter, as IMAP servers commonly do. */
export const FOLDER_DELIMITER = '/';
export const FAVORITES = '__favorites';
export const LABEL_PREFIX = '__label_';

const SUMMARY_COLUMNS = `m.id, m.user_id, m.folder_id, m.uid, m.uuid, m.subject, m.from_name, m.from_address, m.to_json,
  m.date, m.preview, m.is_read, m.is_flagged, m.is_draft, m.draft_to, m.draft_cc, m.draft_bcc, m.has_attachments,
  m.size, f.name AS folder_name`;

type SummaryRow = Pick<
  MessageRow,
  | 'id'
  | 'user_id'
  | 'folder_id'
  | 'uid'
  | 'uuid'
  | 'subject'
  | 'from_name'
  | 'from_address'
  | 'to_json'
  | 'date'
  | 'preview'
  | 'is_read'
  | 'is_flagged'
  | 'is_draft'
  | 'draft_to'
  | 'draft_cc'
  | 'draft_bcc'
  | 'has_attachments'
  | 'size'
> & { folder_name: string };

// ---------------------------------------------------------------------------------------------------------------
// Folders

export function createStandardFolders(db: DB, userId: number): void {
  STANDARD_FOLDERS.forEach((f, i) => {
    run(
      db,
      'INSERT OR IGNORE INTO folders (user_id, name, display_name, role, position) VALUES (?, ?, ?, ?, ?)',
      userId,
      f.name,
      f.displayName,
      f.role,
      i,
    );
  });
}

/** Creates a user folder and its missing parents ("Projects/Launch" makes "Projects" too). */
export function ensureFolder(db: DB, userId: number, name: string): FolderRow {
  const existing = folderByName(db, userId, name);
  if (existing) return existing;
  const parts = name.split(FOLDER_DELIMITER).map((p) => p.trim());
  if (parts.some((p) => p === '') || name.startsWith('__') || name.length > 200) {
    throw badRequest(`Invalid folder name "${name}"`);
  }
  let parentId: number | null = null;
  let path = '';
  let row: FolderRow | undefined;
  for (const part of parts) {
    path = path ? `${path}${FOLDER_DELIMITER}${part}` : part;
    row = folderByName(db, userId, path);
    if (!row) {
      const info = run(
        db,
        'INSERT INTO folders (user_id, name, display_name, role, parent_id, position) VALUES (?, ?, ?, NULL, ?, 100)',
        userId,
        path,
        part,
        parentId,
      );
      row = get<FolderRow>(db, 'SELECT * FROM folders WHERE id = ?', Number(info.lastInsertRowid))!;
    }
    parentId = row.id;
  }
  return row!;
}

export function folderByName(db: DB, userId: number, name: string): FolderRow | undefined {
  const exact = get<FolderRow>(db, 'SELECT * FROM folders WHERE user_id = ? AND name = ?', userId, name);
  if (exact) return exact;
  // IMAP treats the inbox's name case-insensitively.
  if (name.toUpperCase() === 'INBOX') return folderByRole(db, userId, 'inbox');
  return undefined;
}

export function folderByRole(db: DB, userId: number, role: FolderRole): FolderRow | undefined {
  return get<FolderRow>(db, 'SELECT * FROM folders WHERE user_id = ? AND role = ? ORDER BY id LIMIT 1', userId, role);
}

export function requireFolder(db: DB, userId: number, name: string): FolderRow {
  if (name.startsWith('__')) throw badRequest(`"${name}" is a virtual list; this call needs a real folder`);
  const folder = folderByName(db, userId, name);
  if (!folder) throw notFound(`Folder "${name}" not found`);
  return folder;
}

export function roleFolder(db: DB, userId: number, role: FolderRole): FolderRow {
  const folder = folderByRole(db, userId, role);
  if (!folder) throw notFound(`This mailbox has no ${role} folder`);
  return folder;
}

export function folderTree(db: DB, userId: number): Folder[] {
  const rows = all<FolderRow>(
    db,
    'SELECT * FROM folders WHERE user_id = ? ORDER BY position, name COLLATE NOCASE',
    userId,
  );
  const nodes = new Map<number, Folder>();
  for (const row of rows) {
    const counts = get<{ total: number; unread: number | null }>(
      db,
      'SELECT COUNT(*) AS total, SUM(is_read = 0) AS unread FROM messages WHERE folder_id = ?',
      row.id,
    )!;
    const node: Folder = {
      name: row.name,
      displayName: row.display_name,
      ...(row.role ? { role: row.role } : {}),
      messageCount: counts.total,
      unreadCount: counts.unread ?? 0,
      children: [],
    };
    nodes.set(row.id, node);
  }
  const roots: Folder[] = [];
  for (const row of rows) {
    const node = nodes.get(row.id)!;
    const parent = row.parent_id === null ? undefined : nodes.get(row.parent_id);
    if (parent) parent.children.push(node);
    else roots.push(node);
  }
  return roots;
}

function nextUid(db: DB, folderId: number): number {
  const row = get<{ uid_next: number }>(db, 'SELECT uid_next FROM folders WHERE id = ?', folderId)!;
  run(db, 'UPDATE folders SET uid_next = uid_next + 1 WHERE id = ?', folderId);
  return row.uid_next;
}

// ---------------------------------------------------------------------------------------------------------------
// Messages

function searchTextOf(subject: string, from: Mailbox, to: Mailbox[], cc: Mailbox[], plain: string): string {
  const people = [from, ...to, ...cc].map((m) => `${m.name} ${m.address}`).join(' ');
  return `${subject}\n${people}\n${plain.slice(0, 20000)}`.toLowerCase();
}

function sizeOf(m: { subject: string; html: string; plain: string }, attachments: NewAttachment[]): number {
  // Header block, bodies and attachments as they would weigh in a MIME message (base64 grows by a third).
  const headers = 600 + Buffer.byteLength(m.subject);
  const bodies = Buffer.byteLength(m.plain) + Buffer.byteLength(m.html);
  const files = attachments.reduce((sum, a) => sum + Math.ceil((a.data.length * 4) / 3) + 200, 0);
  return headers + bodies + files;
}

export function newMessageId(domain: string): string {
  return `<${crypto.randomUUID()}@${domain || 'localhost'}>`;
}

/** Inserts a message into a folder with the folder's next uid. Returns the stored row. */
export function insertMessage(db: DB, userId: number, folder: FolderRow, input: NewMessage): MessageRow {
  const plain = input.plain ?? '';
  const html = input.html ?? '';
  const plainText = plain.trim() ? plain : htmlToText(html);
  const attachments = input.attachments ?? [];
  const cc = input.cc ?? [];
  const messageId = input.messageId || newMessageId(input.from.address.split('@')[1] ?? '');
  const inReplyTo = input.inReplyTo ?? '';
  let threadId = messageId;
  if (inReplyTo) {
    const parent = get<{ thread_id: string }>(
      db,
      'SELECT thread_id FROM messages WHERE user_id = ? AND message_id = ? LIMIT 1',
      userId,
      inReplyTo,
    );
    if (parent) threadId = parent.thread_id;
  }
  const details = {
    reply: input.details?.reply ?? '',
    mailedBy: input.details?.mailedBy ?? input.from.address.split('@')[1] ?? '',
    signedBy: input.details?.signedBy ?? '',
    security: input.details?.security ?? { method: 'tls', encrypted: false },
  };
  const uid = nextUid(db, folder.id);
  const info = run(
    db,
    `INSERT INTO messages (user_id, folder_id, uid, uuid, message_id, in_reply_to, thread_id, subject, from_name,
       from_address, to_json, cc_json, reply_to_json, date, html_body, plain_body, preview, search_text, is_read,
       is_flagged, is_draft, draft_to, draft_cc, draft_bcc, has_attachments, size, details_json)
     VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
    userId,
    folder.id,
    uid,
    input.uuid ?? crypto.randomUUID(),
    messageId,
    inReplyTo,
    threadId,
    input.subject,
    input.from.name,
    input.from.address,
    JSON.stringify(input.to),
    JSON.stringify(cc),
    JSON.stringify(input.replyTo ?? []),
    input.date ?? new Date().toISOString(),
    html,
    plain,
    preview(plain, html),
    searchTextOf(input.subject, input.from, input.to, cc, plainText),
    input.isRead ? 1 : 0,
    input.isFlagged ? 1 : 0,
    input.isDraft ? 1 : 0,
    input.draftTexts?.to ?? '',
    input.draftTexts?.cc ?? '',
    input.draftTexts?.bcc ?? '',
    attachments.length > 0 ? 1 : 0,
    sizeOf({ subject: input.subject, html, plain }, attachments),
    JSON.stringify(details),
  );
  const rowId = Number(info.lastInsertRowid);
  attachments.forEach((a, i) => {
    run(
      db,
      'INSERT INTO attachments (message_id, part_id, filename, content_type, size, data) VALUES (?, ?, ?, ?, ?, ?)',
      rowId,
      String(i + 2),
      a.filename,
      a.contentType,
      a.data.length,
      a.data,
    );
  });
  return get<MessageRow>(db, 'SELECT * FROM messages WHERE id = ?', rowId)!;
}

/** Replaces a draft's content in place (same row, uid and uuid). */
export function updateDraftContent(db: DB, row: MessageRow, input: NewMessage): MessageRow {
  const plain = input.plain ?? '';
  const html = input.html ?? '';
  const cc = input.cc ?? [];
  run(
    db,
    `UPDATE messages SET subject = ?, to_json = ?, cc_json = ?, date = ?, html_body = ?, plain_body = ?, preview = ?,
       search_text = ?, draft_to = ?, draft_cc = ?, draft_bcc = ?, size = ? WHERE id = ?`,
    input.subject,
    JSON.stringify(input.to),
    JSON.stringify(cc),
    new Date().toISOString(),
    html,
    plain,
    preview(plain, html),
    searchTextOf(input.subject, input.from, input.to, cc, plain.trim() ? plain : htmlToText(html)),
    input.draftTexts?.to ?? '',
    input.draftTexts?.cc ?? '',
    input.draftTexts?.bcc ?? '',
    sizeOf({ subject: input.subject, html, plain }, []),
    row.id,
  );
  return get<MessageRow>(db, 'SELECT * FROM messages WHERE id = ?', row.id)!;
}

function addresses(json: string): Address[] {
  return (JSON.parse(json) as Mailbox[]).map(toAddress);
}

function summaryOf(row: SummaryRow): MessageSummary {
  const summary: MessageSummary = {
    uid: row.uid,
    uuid: row.uuid,
    folder: row.folder_name,
    subject: row.subject,
    from: toAddress({ name: row.from_name, address: row.from_address }),
    to: addresses(row.to_json),
    date: row.date,
    isRead: row.is_read === 1,
    isFlagged: row.is_flagged === 1,
    hasAttachments: row.has_attachments === 1,
    contentPreview: row.preview,
    size: row.size,
  };
  if (row.is_draft === 1) {
    summary.isDraft = true;
    summary.id = row.id;
    summary.toRecipients = row.draft_to;
    summary.ccRecipients = row.draft_cc;
    summary.bccRecipients = row.draft_bcc;
  }
  return summary;
}

/** Draft rows carry their bodies too, so the compose pane can open them from the list. */
function withDraftBodies(db: DB, summaries: MessageSummary[]): MessageSummary[] {
  for (const s of summaries) {
    if (s.isDraft && s.id !== undefined) {
      const bodies = get<{ html_body: string; plain_body: string }>(
        db,
        'SELECT html_body, plain_body FROM messages WHERE id = ?',
        s.id,
      )!;
      s.htmlBody = bodies.html_body;
      s.plainBody = bodies.plain_body;
    }
  }
  return summaries;
}

export interface ListScope {
  where: string;
  params: unknown[];
}

/** The rows a folder name stands for: a real folder, the starred mail, or one label's mail. */
export function listScope(db: DB, userId: number, folderName: string): ListScope {
  if (folderName === FAVORITES) {
    // Starred mail everywhere but in Trash and Junk, which hold mail on its way out.
    return {
      where: `m.user_id = ? AND m.is_flagged = 1 AND f.role IS NOT 'trash' AND f.role IS NOT 'junk'`,
      params: [userId],
    };
  }
  if (folderName.startsWith(LABEL_PREFIX)) {
    const id = folderName.slice(LABEL_PREFIX.length);
    const label = /^\d{1,15}$/.test(id)
      ? get<{ id: number }>(db, 'SELECT id FROM labels WHERE id = ? AND user_id = ?', Number(id), userId)
      : undefined;
    if (!label) throw notFound(`Label list "${folderName}" not found`);
    return {
      where: 'm.user_id = ? AND m.id IN (SELECT message_id FROM message_labels WHERE label_id = ?)',
      params: [userId, label.id],
    };
  }
  if (folderName.startsWith('__')) throw notFound(`Folder "${folderName}" not found`);
  const folder = folderByName(db, userId, folderName);
  if (!folder) throw notFound(`Folder "${folderName}" not found`);
  return { where: 'm.folder_id = ?', params: [folder.id] };
}

export function listMessages(
  db: DB,
  userId: number,
  folderName: string,
  page: number,
  pageSize: number,
  unreadOnly: boolean,
): ListPage {
  const scope = listScope(db, userId, folderName);
  const counts = get<{ total: number; unread: number | null }>(
    db,
    `SELECT COUNT(*) AS total, SUM(m.is_read = 0) AS unread FROM messages m JOIN folders f ON f.id = m.folder_id
     WHERE ${scope.where}`,
    ...scope.params,
  )!;
  const unread = counts.unread ?? 0;
  const total = unreadOnly ? unread : counts.total;
  const rows = all<SummaryRow>(
    db,
    `SELECT ${SUMMARY_COLUMNS} FROM messages m JOIN folders f ON f.id = m.folder_id
     WHERE ${scope.where}${unreadOnly ? ' AND m.is_read = 0' : ''}
     ORDER BY m.date DESC, m.uid DESC LIMIT ? OFFSET ?`,
    ...scope.params,
    pageSize,
    (page - 1) * pageSize,
  );
  return {
    messages: withDraftBodies(db, rows.map(summaryOf)),
    page,
    pageSize,
    totalPages: Math.max(1, Math.ceil(total / pageSize)),
    total,
    unreadCount: unread,
  };
}

export const SEARCH_LIMIT = 200;

export function searchMessages(db: DB, userId: number, folderName: string, query: string): SearchResult {
  const scope = listScope(db, userId, folderName);
  const pattern = `%${likeEscape(query.toLowerCase())}%`;
  const where = `${scope.where} AND m.search_text LIKE ? ESCAPE '\\'`;
  const total = get<{ total: number }>(
    db,
    `SELECT COUNT(*) AS total FROM messages m JOIN folders f ON f.id = m.folder_id WHERE ${where}`,
    ...scope.params,
    pattern,
  )!.total;
  const rows = all<SummaryRow>(
    db,
    `SELECT ${SUMMARY_COLUMNS} FROM messages m JOIN folders f ON f.id = m.folder_id WHERE ${where}
     ORDER BY m.date DESC, m.uid DESC LIMIT ?`,
    ...scope.params,
    pattern,
    SEARCH_LIMIT,
  );
  return { messages: withDraftBodies(db, rows.map(summaryOf)), total };
}

export function messageByUid(db: DB, folder: FolderRow, uid: number): MessageRow | undefined {
  return get<MessageRow>(db, 'SELECT * FROM messages WHERE folder_id = ? AND uid = ?', folder.id, uid);
}

export function messageByUuid(db: DB, userId: number, uuid: string): MessageRow | undefined {
  return get<MessageRow>(db, 'SELECT * FROM messages WHERE user_id = ? AND uuid = ?', userId, uuid.toLowerCase());
}

export function messageByRowId(db: DB, userId: number, id: number): MessageRow | undefined {
  return get<MessageRow>(db, 'SELECT * FROM messages WHERE user_id = ? AND id = ?', userId, id);
}

export function folderOf(db: DB, row: { folder_id: number }): FolderRow {
  return get<FolderRow>(db, 'SELECT * FROM folders WHERE id = ?', row.folder_id)!;
}

export function attachmentsOf(db: DB, messageRowId: number): AttachmentRow[] {
  return all<AttachmentRow>(
    db,
    'SELECT id, message_id, part_id, filename, content_type, size FROM attachments WHERE message_id = ? ORDER BY id',
    messageRowId,
  );
}

export function attachmentData(
  db: DB,
  messageRowId: number,
  partId: string,
): (AttachmentRow & { data: Buffer }) | undefined {
  return get<AttachmentRow & { data: Buffer }>(
    db,
    'SELECT * FROM attachments WHERE message_id = ? AND part_id = ?',
    messageRowId,
    partId,
  );
}

export type AttachmentUrl = (folder: string, uid: number, partId: string) => string;

export function messageRecord(
  db: DB,
  row: MessageRow,
  options: { safe: boolean; attachmentUrl: AttachmentUrl },
): Message {
  const folder = folderOf(db, row);
  const summary = summaryOf({ ...row, folder_name: folder.name });
  if (row.is_draft === 1) {
    summary.htmlBody = row.html_body;
    summary.plainBody = row.plain_body;
  }
  const stored = JSON.parse(row.details_json) as Partial<MessageDetails>;
  const replyTo = addresses(row.reply_to_json);
  const attachments: Attachment[] = attachmentsOf(db, row.id).map((a) => ({
    partId: a.part_id,
    filename: a.filename,
    contentType: a.content_type,
    size: a.size,
    isImage: /^image\//i.test(a.content_type),
    url: options.attachmentUrl(folder.name, row.uid, a.part_id),
  }));
  return {
    ...summary,
    cc: addresses(row.cc_json),
    replyTo,
    htmlBody: options.safe ? safeHtml(row.html_body) : row.html_body,
    plainBody: row.plain_body,
    messageId: row.message_id,
    inReplyTo: row.in_reply_to,
    attachments,
    details: {
      replyTo,
      reply: stored.reply || replyTo.map((a) => a.display).join(', '),
      mailedBy: stored.mailedBy ?? '',
      signedBy: stored.signedBy ?? '',
      security: stored.security ?? { method: 'tls', encrypted: false },
    },
  };
}

export function draftRecord(db: DB, row: MessageRow): Draft {
  const folder = folderOf(db, row);
  const summary = summaryOf({ ...row, folder_name: folder.name });
  return {
    ...summary,
    isDraft: true,
    id: row.id,
    toRecipients: row.draft_to,
    ccRecipients: row.draft_cc,
    bccRecipients: row.draft_bcc,
    htmlBody: row.html_body,
    plainBody: row.plain_body,
  };
}

export function listDrafts(db: DB, userId: number): Draft[] {
  const rows = all<MessageRow>(
    db,
    'SELECT * FROM messages WHERE user_id = ? AND is_draft = 1 ORDER BY date DESC, id DESC',
    userId,
  );
  return rows.map((r) => draftRecord(db, r));
}

/** The conversation of a message: every message sharing its thread, oldest first, Trash and Junk left out. */
export function threadOf(db: DB, row: MessageRow): MessageSummary[] {
  const rows = all<SummaryRow>(
    db,
    `SELECT ${SUMMARY_COLUMNS} FROM messages m JOIN folders f ON f.id = m.folder_id
     WHERE m.user_id = ? AND m.thread_id = ? AND (m.id = ? OR (f.role IS NOT 'trash' AND f.role IS NOT 'junk'))
     ORDER BY m.date ASC, m.id ASC LIMIT 200`,
    row.user_id,
    row.thread_id,
    row.id,
  );
  return rows.map(summaryOf);
}

// ---------------------------------------------------------------------------------------------------------------
// Changes

function rowsByUids(db: DB, folder: FolderRow, uids: number[]): MessageRow[] {
  const out: MessageRow[] = [];
  for (const uid of new Set(uids)) {
    const row = messageByUid(db, folder, uid);
    if (row) out.push(row);
  }
  return out;
}

/** Moves messages; each gets the target folder's next uid and keeps its uuid. */
export function moveMessages(db: DB, source: FolderRow, uids: number[], target: FolderRow): MovedMessage[] {
  if (source.id === target.id) return [];
  const moved: MovedMessage[] = [];
  for (const row of rowsByUids(db, source, uids)) {
    moved.push(moveRow(db, row, target));
  }
  return moved;
}

export function moveRow(db: DB, row: MessageRow, target: FolderRow): MovedMessage {
  const newUid = nextUid(db, target.id);
  run(db, 'UPDATE messages SET folder_id = ?, uid = ? WHERE id = ?', target.id, newUid, row.id);
  return { uid: row.uid, newUid, uuid: row.uuid };
}

export function deleteMessages(db: DB, folder: FolderRow, uids: number[]): number {
  let count = 0;
  for (const row of rowsByUids(db, folder, uids)) {
    run(db, 'DELETE FROM messages WHERE id = ?', row.id);
    count += 1;
  }
  return count;
}

export type FlagColumn = 'is_read' | 'is_flagged' | 'is_answered';

export const FLAG_COLUMNS: Record<string, FlagColumn> = {
  '\\seen': 'is_read',
  '\\flagged': 'is_flagged',
  '\\answered': 'is_answered',
};

export function setFlag(db: DB, folder: FolderRow, uids: number[], column: FlagColumn, value: boolean): number {
  let count = 0;
  for (const row of rowsByUids(db, folder, uids)) {
    // The column name comes from FLAG_COLUMNS, never from the request.
    run(db, `UPDATE messages SET ${column} = ? WHERE id = ?`, value ? 1 : 0, row.id);
    count += 1;
  }
  return count;
}

export function largeMessages(db: DB, userId: number, limit: number, minSize: number): LargeMessage[] {
  const rows = all<MessageRow & { folder_name: string }>(
    db,
    `SELECT m.uid, m.size, m.subject, m.from_name, m.from_address, m.date, m.has_attachments, f.name AS folder_name
     FROM messages m JOIN folders f ON f.id = m.folder_id
     WHERE m.user_id = ? AND m.size >= ? ORDER BY m.size DESC, m.id LIMIT ?`,
    userId,
    minSize,
    limit,
  );
  return rows.map((r) => ({
    folder: r.folder_name,
    uid: r.uid,
    size: r.size,
    subject: r.subject,
    from: r.from_name ? `${r.from_name} <${r.from_address}>` : r.from_address,
    date: r.date,
    hasAttachments: r.has_attachments === 1,
  }));
}

export function usedBytes(db: DB, userId: number): number {
  return (
    get<{ used: number | null }>(db, 'SELECT SUM(size) AS used FROM messages WHERE user_id = ?', userId)!.used ?? 0
  );
}
