/**
 * Run-time schemas of the Dedi mail service's answers, one for each shape in dedi.ts.
 *
 * The page checks what it receives against them once, where an answer arrives; the reference service's tests
 * check what it sends against the same ones. Each schema's output type is compared with its type in dedi.ts at
 * the end of this file, so the two cannot drift apart: a change to one stops `tsc` until the other follows.
 *
 * Only the functions used are imported, so a bundle carries only those.
 */
import {
  array,
  boolean,
  check,
  integer,
  lazy,
  literal,
  nullable,
  number,
  object,
  optional,
  picklist,
  pipe,
  regex,
  string,
  union,
  type GenericSchema,
  type InferOutput,
} from 'valibot';
import type * as T from './dedi.js';

const str = string();
const bool = boolean();
const int = pipe(number(), integer());
const isoDate = pipe(
  string(),
  regex(/^\d{4}-\d{2}-\d{2}T/),
  check((text) => !Number.isNaN(Date.parse(text)), 'Invalid date'),
);
const uuid = pipe(string(), regex(/^[0-9a-f]{8}-[0-9a-f]{4}-[1-8][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/));
const yes = literal(true);

// ---------------------------------------------------------------------------------------------------------------
// Sign-in

export const DiscoverResponse = object({ apiBaseUrl: str, region: optional(str) });
export const AuthAccount = object({ accountId: str, email: str, displayName: str });
export const AuthSession = object({ token: str, account: AuthAccount, expiresAt: isoDate });
export const TwoFactorChallenge = object({ twoFactorRequired: yes, challengeToken: str });
export const LoginResponse = union([AuthSession, TwoFactorChallenge]);
export const WrongMarketResponse = object({ code: literal('wrong_market'), error: str, apiBaseUrl: optional(str) });
export const ErrorResponse = object({ error: str, code: optional(str) });
export const OkResponse = object({ success: yes });

// ---------------------------------------------------------------------------------------------------------------
// Mail records

export const Address = object({ name: str, address: str, display: str, displayShort: str });

export const Folder: GenericSchema<T.Folder> = object({
  name: str,
  displayName: str,
  role: optional(picklist(['inbox', 'favorites', 'sent', 'drafts', 'trash', 'junk', 'spam', 'archive'])),
  messageCount: int,
  unreadCount: int,
  children: array(lazy(() => Folder)),
});

const summaryEntries = {
  uid: int,
  uuid,
  folder: str,
  subject: str,
  from: Address,
  to: array(Address),
  date: isoDate,
  isRead: bool,
  isFlagged: bool,
  hasAttachments: bool,
  contentPreview: str,
  size: int,
  isDraft: optional(yes),
  id: optional(int),
  toRecipients: optional(str),
  ccRecipients: optional(str),
  bccRecipients: optional(str),
  htmlBody: optional(str),
  plainBody: optional(str),
};
export const MessageSummary = object(summaryEntries);

export const Attachment = object({
  partId: str,
  filename: str,
  contentType: str,
  size: int,
  isImage: bool,
  url: str,
});
export const MessageDetails = object({
  replyTo: array(Address),
  reply: str,
  mailedBy: str,
  signedBy: str,
  security: object({ method: str, encrypted: bool }),
});
export const Message = object({
  ...summaryEntries,
  cc: array(Address),
  replyTo: array(Address),
  htmlBody: str,
  plainBody: str,
  messageId: str,
  inReplyTo: str,
  attachments: array(Attachment),
  details: MessageDetails,
});
export const MessageError = object({ error: str });
/** What opening a message answers: the message, or why the service could not read it. */
export const MessageOrError = union([Message, MessageError]);

export const ListPage = object({
  messages: array(MessageSummary),
  page: int,
  pageSize: int,
  totalPages: int,
  total: int,
  unreadCount: int,
});
export const SearchResult = object({ messages: array(MessageSummary), total: int });
export const MoveResponse = object({
  success: yes,
  folder: str,
  moved: array(object({ uid: int, newUid: int, uuid })),
});
export const ActionResponse = object({ success: yes, count: int });
export const SendResponse = object({
  success: yes,
  messageId: str,
  sent: object({ folder: str, uid: int, uuid }),
  delivered: array(str),
  queued: array(str),
  duplicate: optional(yes),
});

// ---------------------------------------------------------------------------------------------------------------
// Drafts

export const DraftSaveResponse = object({ success: yes, id: int, uid: int, folder: str });
export const Draft = object({
  ...summaryEntries,
  isDraft: yes,
  id: int,
  toRecipients: str,
  ccRecipients: str,
  bccRecipients: str,
  htmlBody: str,
  plainBody: str,
});

// ---------------------------------------------------------------------------------------------------------------
// Labels

export const Label = object({ id: int, name: str, color: str });
export const MessageLabel = object({ id: int, label: Label });

// ---------------------------------------------------------------------------------------------------------------
// User, preferences, quota

const preferenceEntries = {
  theme: picklist(['light', 'dark', 'system']),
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
export const Preferences = object(preferenceEntries);
export const User = object({
  ...preferenceEntries,
  email: str,
  name: str,
  signature: str,
  photo: str,
  recoveryEmail: str,
  roles: array(str),
  isAdmin: bool,
  isSuperadmin: bool,
  adminPortalAvailable: bool,
  impersonator: optional(object({ email: str, name: str })),
});
export const ProfileResponse = object({ success: yes, user: User });
export const Quota = object({
  usedBytes: int,
  limitBytes: nullable(int),
  remainingBytes: nullable(int),
  usedPercent: number(),
});
export const QuotaResponse = object({ quota: nullable(Quota) });
export const LargeMessagesResponse = object({
  messages: array(
    object({ folder: str, uid: int, size: int, subject: str, from: str, date: isoDate, hasAttachments: bool }),
  ),
});

// ---------------------------------------------------------------------------------------------------------------
// Security: second factor and app passwords

export const TwoFactorStatus = object({ enabled: bool, enabledAt: nullable(isoDate), recoveryCodesRemaining: int });
export const TwoFactorSetup = object({ secret: str, otpauthUri: str, enrollmentToken: str });
export const RecoveryCodesResponse = object({ recoveryCodes: array(str) });
export const AppPassword = object({
  id: int,
  label: str,
  createdAt: isoDate,
  lastUsedAt: nullable(isoDate),
  lastUsedIp: nullable(str),
});
const appPasswordStateEntries = {
  passwords: array(AppPassword),
  max: int,
  requireAppPassword: bool,
  enforceable: bool,
};
export const AppPasswordState = object(appPasswordStateEntries);
export const AppPasswordCreated = object({ ...appPasswordStateEntries, password: str });

// ---------------------------------------------------------------------------------------------------------------
// Settings records

export const WithWarning = object({ warning: optional(str) });
export const Signature = object({ id: int, name: str, body: str, isDefault: bool });
export const Template = object({
  id: int,
  name: str,
  subject: str,
  body: str,
  category: picklist(['general', 'sales', 'support', 'follow-up']),
  usageCount: int,
});
const ruleEntries = {
  id: int,
  name: str,
  matchField: picklist(['from', 'to', 'subject', 'body', 'any']),
  matchType: picklist(['contains', 'equals', 'starts_with', 'ends_with']),
  matchValue: str,
  action: picklist(['move', 'label', 'mark_read', 'delete', 'star', 'forward']),
  actionValue: str,
  enabled: bool,
};
export const Rule = object(ruleEntries);
export const RuleResponse = object({ ...ruleEntries, warning: optional(str) });
const autoReplyEntries = {
  enabled: bool,
  subject: str,
  body: str,
  startDate: str,
  endDate: str,
  contactsOnly: bool,
};
export const AutoReply = object(autoReplyEntries);
export const AutoReplyResponse = object({ ...autoReplyEntries, success: yes, warning: optional(str) });
export const BlockedSender = object({ id: int, email: str, createdAt: isoDate });
export const BlockSenderResponse = object({ success: yes, blocked: nullable(BlockedSender), warning: optional(str) });
export const Contact = object({ id: int, email: str, name: str });
/** The contacts call answers a list, or (older services) the list in a record. */
export const ContactsAnswer = union([array(Contact), object({ contacts: array(Contact) })]);
export const RecipientSuggestion = object({ email: str, name: str, source: str });
export const ScheduledMessage = object({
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
export const SnoozedMessage = object({
  id: int,
  folder: str,
  uid: int,
  uuid,
  subject: str,
  until: isoDate,
  createdAt: isoDate,
});

// ---------------------------------------------------------------------------------------------------------------
// Each schema against its type in dedi.ts (types only: nothing of this reaches a bundle).

type Same<A, B> = [A] extends [B] ? ([B] extends [A] ? true : false) : false;
type Matches<S extends GenericSchema, V> = Same<InferOutput<S>, V>;
type Expect<Checks extends readonly true[]> = Checks;

export type SchemasMatchTypes = Expect<
  [
    Matches<typeof DiscoverResponse, T.DiscoverResponse>,
    Matches<typeof AuthAccount, T.AuthAccount>,
    Matches<typeof AuthSession, T.AuthSession>,
    Matches<typeof TwoFactorChallenge, T.TwoFactorChallenge>,
    Matches<typeof LoginResponse, T.LoginResponse>,
    Matches<typeof WrongMarketResponse, T.WrongMarketResponse>,
    Matches<typeof ErrorResponse, T.ErrorResponse>,
    Matches<typeof OkResponse, T.OkResponse>,
    Matches<typeof Address, T.Address>,
    Matches<typeof Folder, T.Folder>,
    Matches<typeof MessageSummary, T.MessageSummary>,
    Matches<typeof Attachment, T.Attachment>,
    Matches<typeof MessageDetails, T.MessageDetails>,
    Matches<typeof Message, T.Message>,
    Matches<typeof MessageError, T.MessageError>,
    Matches<typeof MessageOrError, T.Message | T.MessageError>,
    Matches<typeof ListPage, T.ListPage>,
    Matches<typeof SearchResult, T.SearchResult>,
    Matches<typeof MoveResponse, T.MoveResponse>,
    Matches<typeof ActionResponse, T.ActionResponse>,
    Matches<typeof SendResponse, T.SendResponse>,
    Matches<typeof DraftSaveResponse, T.DraftSaveResponse>,
    Matches<typeof Draft, T.Draft>,
    Matches<typeof Label, T.Label>,
    Matches<typeof MessageLabel, T.MessageLabel>,
    Matches<typeof Preferences, T.Preferences>,
    Matches<typeof User, T.User>,
    Matches<typeof ProfileResponse, T.ProfileResponse>,
    Matches<typeof Quota, T.Quota>,
    Matches<typeof QuotaResponse, T.QuotaResponse>,
    Matches<typeof LargeMessagesResponse, T.LargeMessagesResponse>,
    Matches<typeof TwoFactorStatus, T.TwoFactorStatus>,
    Matches<typeof TwoFactorSetup, T.TwoFactorSetup>,
    Matches<typeof RecoveryCodesResponse, T.RecoveryCodesResponse>,
    Matches<typeof AppPassword, T.AppPassword>,
    Matches<typeof AppPasswordState, T.AppPasswordState>,
    Matches<typeof AppPasswordCreated, T.AppPasswordCreated>,
    Matches<typeof WithWarning, T.WithWarning>,
    Matches<typeof Signature, T.Signature>,
    Matches<typeof Template, T.Template>,
    Matches<typeof Rule, T.Rule>,
    Matches<typeof RuleResponse, T.RuleResponse>,
    Matches<typeof AutoReply, T.AutoReply>,
    Matches<typeof AutoReplyResponse, T.AutoReplyResponse>,
    Matches<typeof BlockedSender, T.BlockedSender>,
    Matches<typeof BlockSenderResponse, T.BlockSenderResponse>,
    Matches<typeof Contact, T.Contact>,
    Matches<typeof ContactsAnswer, T.Contact[] | { contacts: T.Contact[] }>,
    Matches<typeof RecipientSuggestion, T.RecipientSuggestion>,
    Matches<typeof ScheduledMessage, T.ScheduledMessage>,
    Matches<typeof SnoozedMessage, T.SnoozedMessage>,
  ]
>;
