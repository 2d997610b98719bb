/**
 * Run-time checks of the service's answers against the shared types in types/dedi.ts.
 *
 * Each checker carries the type it checks, and `record<T>` demands a checker for every key of T with exactly
 * that key's type: when a shared type changes, this file stops compiling (`npm test` type-checks first) until
 * the checks follow. At run time, records are strict: a field the types do not declare is an error too.
 */
import type * as T from '../../../types/dedi.js';

export interface Check<V> {
  (value: unknown, path?: string): void;
  /** Phantom, never set: makes Check<V> invariant in V, so a checker's type must match exactly. */
  readonly __type?: (v: V) => V;
}

export class ShapeError extends Error {}

function fail(path: string, expected: string, value: unknown): never {
  const shown = JSON.stringify(value);
  throw new ShapeError(
    `${path || 'answer'}: expected ${expected}, got ${shown === undefined ? 'undefined' : shown.slice(0, 120)}`,
  );
}

function check<V>(fn: (value: unknown, path: string) => void): Check<V> {
  return ((value: unknown, path = '') => fn(value, path)) as Check<V>;
}

export const str = check<string>((v, p) => typeof v === 'string' || fail(p, 'text', v));
export const num = check<number>((v, p) => (typeof v === 'number' && Number.isFinite(v)) || fail(p, 'a number', v));
export const int = check<number>((v, p) => Number.isInteger(v) || fail(p, 'a whole number', v));
export const bool = check<boolean>((v, p) => typeof v === 'boolean' || fail(p, 'true or false', v));
export const isoDate = check<string>(
  (v, p) =>
    (typeof v === 'string' && !Number.isNaN(Date.parse(v)) && /^\d{4}-\d{2}-\d{2}T/.test(v)) ||
    fail(p, 'an ISO date-time', v),
);
export const uuid = check<string>(
  (v, p) =>
    (typeof v === 'string' && /^[0-9a-f]{8}-[0-9a-f]{4}-[1-8][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/.test(v)) ||
    fail(p, 'an RFC 4122 uuid', v),
);

export function lit<const L extends readonly (string | number | boolean)[]>(...values: L): Check<L[number]> {
  return check<L[number]>(
    (v, p) => (values as readonly unknown[]).includes(v) || fail(p, `one of ${values.join(', ')}`, v),
  );
}

export function nullable<V>(inner: Check<V>): Check<V | null> {
  return check<V | null>((v, p) => (v === null ? undefined : inner(v, p)));
}

export function opt<V>(inner: Check<V>): Check<V | undefined> {
  return check<V | undefined>((v, p) => (v === undefined ? undefined : inner(v, p)));
}

export function list<V>(inner: Check<V>): Check<V[]> {
  return check<V[]>((v, p) => {
    if (!Array.isArray(v)) fail(p, 'a list', v);
    v.forEach((item, i) => inner(item, `${p}[${i}]`));
  });
}

export function record<R extends object>(fields: { [K in keyof R]-?: Check<R[K]> }): Check<R> {
  return check<R>((v, p) => {
    if (!v || typeof v !== 'object' || Array.isArray(v)) fail(p, 'a record', v);
    const value = v as Record<string, unknown>;
    for (const [key, inner] of Object.entries(fields) as [string, Check<unknown>][]) inner(value[key], `${p}.${key}`);
    for (const key of Object.keys(value)) if (!(key in fields)) fail(`${p}.${key}`, 'no such field', value[key]);
  });
}

/** A union of shapes: the value must pass one of them. */
export function oneOf<V>(...options: Check<V>[]): Check<V> {
  return check<V>((v, p) => {
    const errors: string[] = [];
    for (const option of options) {
      try {
        option(v, p);
        return;
      } catch (err) {
        errors.push((err as Error).message);
      }
    }
    throw new ShapeError(errors.join(' | '));
  });
}

// ---------------------------------------------------------------------------------------------------------------

export const Address = record<T.Address>({ name: str, address: str, display: str, displayShort: str });
export const AuthAccount = record<T.AuthAccount>({ accountId: str, email: str, displayName: str });
export const AuthSession = record<T.AuthSession>({ token: str, account: AuthAccount, expiresAt: isoDate });
export const TwoFactorChallenge = record<T.TwoFactorChallenge>({ twoFactorRequired: lit(true), challengeToken: str });
export const DiscoverResponse = record<T.DiscoverResponse>({ apiBaseUrl: str, region: opt(str) });
export const WrongMarketResponse = record<T.WrongMarketResponse>({
  code: lit('wrong_market'),
  error: str,
  apiBaseUrl: opt(str),
});
export const ErrorResponse = record<T.ErrorResponse>({ error: str, code: opt(str) });
export const OkResponse = record<T.OkResponse>({ success: lit(true) });

const folderRole = lit('inbox', 'favorites', 'sent', 'drafts', 'trash', 'junk', 'spam', 'archive');
export const Folder: Check<T.Folder> = record<T.Folder>({
  name: str,
  displayName: str,
  role: opt(folderRole),
  messageCount: int,
  unreadCount: int,
  children: check<T.Folder[]>((v, p) => list(Folder)(v, p)),
});

const summaryFields = {
  uid: int,
  uuid,
  folder: str,
  subject: str,
  from: Address,
  to: list(Address),
  date: isoDate,
  isRead: bool,
  isFlagged: bool,
  hasAttachments: bool,
  contentPreview: str,
  size: int,
  isDraft: opt(lit(true)),
  id: opt(int),
  toRecipients: opt(str),
  ccRecipients: opt(str),
  bccRecipients: opt(str),
  htmlBody: opt(str),
  plainBody: opt(str),
};
export const MessageSummary = record<T.MessageSummary>(summaryFields);
export const Attachment = record<T.Attachment>({
  partId: str,
  filename: str,
  contentType: str,
  size: int,
  isImage: bool,
  url: str,
});
export const MessageDetails = record<T.MessageDetails>({
  replyTo: list(Address),
  reply: str,
  mailedBy: str,
  signedBy: str,
  security: record<T.MessageSecurity>({ method: str, encrypted: bool }),
});
export const Message = record<T.Message>({
  ...summaryFields,
  cc: list(Address),
  replyTo: list(Address),
  htmlBody: str,
  plainBody: str,
  messageId: str,
  inReplyTo: str,
  attachments: list(Attachment),
  details: MessageDetails,
});
export const ListPage = record<T.ListPage>({
  messages: list(MessageSummary),
  page: int,
  pageSize: int,
  totalPages: int,
  total: int,
  unreadCount: int,
});
export const SearchResult = record<T.SearchResult>({ messages: list(MessageSummary), total: int });
export const MoveResponse = record<T.MoveResponse>({
  success: lit(true),
  folder: str,
  moved: list(record<T.MovedMessage>({ uid: int, newUid: int, uuid })),
});
export const ActionResponse = record<T.ActionResponse>({ success: lit(true), count: int });
export const SendResponse = record<T.SendResponse>({
  success: lit(true),
  messageId: str,
  sent: record<T.SendResponse['sent']>({ folder: str, uid: int, uuid }),
  delivered: list(str),
  queued: list(str),
  duplicate: opt(lit(true)),
});
export const DraftSaveResponse = record<T.DraftSaveResponse>({ success: lit(true), id: int, uid: int, folder: str });
export const Draft = record<T.Draft>({
  ...summaryFields,
  isDraft: lit(true),
  id: int,
  toRecipients: str,
  ccRecipients: str,
  bccRecipients: str,
  htmlBody: str,
  plainBody: str,
});

export const Label = record<T.Label>({ id: int, name: str, color: str });
export const MessageLabel = record<T.MessageLabel>({ id: int, label: Label });

const preferenceFields = {
  theme: lit('light', 'dark', 'system'),
  timezone: str,
  notificationsEnabled: bool,
  readReceipts: bool,
  autoAdvance: bool,
  confirmBeforeDelete: bool,
  showSnippets: bool,
  pageSize: int,
  warnExternalEmail: bool,
  defaultInternalSignatureId: nullable(int),
  defaultExternalSignatureId: nullable(int),
};
export const Preferences = record<T.Preferences>(preferenceFields);
export const User = record<T.User>({
  ...preferenceFields,
  email: str,
  name: str,
  signature: str,
  photo: str,
  recoveryEmail: str,
  roles: list(str),
  isAdmin: bool,
  isSuperadmin: bool,
  adminPortalAvailable: bool,
  impersonator: opt(record<T.Impersonator>({ email: str, name: str })),
});
export const ProfileResponse = record<T.ProfileResponse>({ success: lit(true), user: User });
export const QuotaResponse = record<T.QuotaResponse>({
  quota: nullable(
    record<T.Quota>({ usedBytes: int, limitBytes: nullable(int), remainingBytes: nullable(int), usedPercent: num }),
  ),
});
export const LargeMessagesResponse = record<T.LargeMessagesResponse>({
  messages: list(
    record<T.LargeMessage>({
      folder: str,
      uid: int,
      size: int,
      subject: str,
      from: str,
      date: isoDate,
      hasAttachments: bool,
    }),
  ),
});

export const TwoFactorStatus = record<T.TwoFactorStatus>({
  enabled: bool,
  enabledAt: nullable(isoDate),
  recoveryCodesRemaining: int,
});
export const TwoFactorSetup = record<T.TwoFactorSetup>({ secret: str, otpauthUri: str, enrollmentToken: str });
export const RecoveryCodesResponse = record<T.RecoveryCodesResponse>({ recoveryCodes: list(str) });
const appPasswordStateFields = {
  passwords: list(
    record<T.AppPassword>({
      id: int,
      label: str,
      createdAt: isoDate,
      lastUsedAt: nullable(isoDate),
      lastUsedIp: nullable(str),
    }),
  ),
  max: int,
  requireAppPassword: bool,
  enforceable: bool,
};
export const AppPasswordState = record<T.AppPasswordState>(appPasswordStateFields);
export const AppPasswordCreated = record<T.AppPasswordCreated>({ ...appPasswordStateFields, password: str });

export const Signature = record<T.Signature>({ id: int, name: str, body: str, isDefault: bool });
export const Template = record<T.Template>({
  id: int,
  name: str,
  subject: str,
  body: str,
  category: lit('general', 'sales', 'support', 'follow-up'),
  usageCount: int,
});
const ruleFields = {
  id: int,
  name: str,
  matchField: lit('from', 'to', 'subject', 'body', 'any'),
  matchType: lit('contains', 'equals', 'starts_with', 'ends_with'),
  matchValue: str,
  action: lit('move', 'label', 'mark_read', 'delete', 'star', 'forward'),
  actionValue: str,
  enabled: bool,
};
export const Rule = record<T.Rule>(ruleFields);
export const RuleResponse = record<T.RuleResponse>({ ...ruleFields, warning: opt(str) });
const autoReplyFields = { enabled: bool, subject: str, body: str, startDate: str, endDate: str, contactsOnly: bool };
export const AutoReply = record<T.AutoReply>(autoReplyFields);
export const AutoReplyResponse = record<T.AutoReplyResponse>({
  ...autoReplyFields,
  success: lit(true),
  warning: opt(str),
});
export const BlockedSender = record<T.BlockedSender>({ id: int, email: str, createdAt: isoDate });
export const BlockSenderResponse = record<T.BlockSenderResponse>({
  success: lit(true),
  blocked: nullable(BlockedSender),
  warning: opt(str),
});
export const Contact = record<T.Contact>({ id: int, email: str, name: str });
export const RecipientSuggestion = record<T.RecipientSuggestion>({ email: str, name: str, source: str });
export const ScheduledMessage = record<T.ScheduledMessage>({
  id: int,
  sendAt: isoDate,
  to: str,
  cc: str,
  bcc: str,
  subject: str,
  body: str,
  htmlBody: str,
  createdAt: isoDate,
});
export const SnoozedMessage = record<T.SnoozedMessage>({
  id: int,
  folder: str,
  uid: int,
  uuid,
  subject: str,
  until: isoDate,
  createdAt: isoDate,
});
