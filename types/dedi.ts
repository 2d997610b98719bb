/**
 * JSON shapes of the Dedi mail service API, shared by the page and the reference service.
 *
 * Plain types only: no runtime code and no imports, so any TypeScript project can include this file.
 * Dates are ISO 8601 texts. Optional fields (`?`) may be absent from an answer; `| null` fields are always
 * present and may be null.
 */

// ---------------------------------------------------------------------------------------------------------------
// Sign-in ("/api/mobile/auth/...")

export interface DiscoverRequest {
  email: string;
}

export interface DiscoverResponse {
  /** Base URL of the service that serves this address (no trailing slash). */
  apiBaseUrl: string;
  region?: string;
}

export interface LoginRequest {
  email: string;
  password: string;
  deviceId?: string;
  platform?: string;
  locale?: string;
}

/** The account record handed back by sign-in; the page stores it as is and adds `apiBaseUrl`. */
export interface AuthAccount {
  accountId: string;
  email: string;
  displayName: string;
}

/** A completed sign-in (login without a second factor, or the second-factor step). */
export interface AuthSession {
  token: string;
  account: AuthAccount;
  expiresAt: string;
}

/** Login of a mailbox that needs a second factor: no token yet. */
export interface TwoFactorChallenge {
  twoFactorRequired: true;
  challengeToken: string;
}

export type LoginResponse = AuthSession | TwoFactorChallenge;

export interface TwoFactorLoginRequest {
  challengeToken: string;
  code: string;
}

/** Status 409 from login: the mailbox lives in another regional service. */
export interface WrongMarketResponse {
  code: 'wrong_market';
  error: string;
  /** That region's base URL; absent when this service does not know where it is. */
  apiBaseUrl?: string;
}

/** Every answer that is not a success carries `error`; some also carry a machine-readable `code`. */
export interface ErrorResponse {
  error: string;
  code?: string;
}

/** Answer of write calls that have nothing else to say. */
export interface OkResponse {
  success: true;
}

// ---------------------------------------------------------------------------------------------------------------
// Mail records

export interface Address {
  /** Display name; empty text when the message gave none. */
  name: string;
  address: string;
  /** Name and address for detail views, e.g. `Ada Lovelace <ada@corvane.test>`. */
  display: string;
  /** Short form for compact lists: the name, else the address. */
  displayShort: string;
}

export type FolderRole = 'inbox' | 'favorites' | 'sent' | 'drafts' | 'trash' | 'junk' | 'spam' | 'archive';

export interface Folder {
  /** The key used in every call, e.g. "INBOX" or "Projects/Launch". */
  name: string;
  displayName: string;
  /** Absent for user folders. */
  role?: FolderRole;
  messageCount: number;
  unreadCount: number;
  children: Folder[];
}

export interface MessageSummary {
  /** Unique within its folder; grows with every message the folder receives. */
  uid: number;
  /** RFC 4122 text form; stays the same when the message moves. */
  uuid: string;
  folder: string;
  subject: string;
  from: Address;
  to: Address[];
  date: string;
  isRead: boolean;
  isFlagged: boolean;
  hasAttachments: boolean;
  contentPreview: string;
  /** Size in bytes, as counted against the quota. */
  size: number;
  // Draft rows only:
  isDraft?: true;
  id?: number;
  toRecipients?: string;
  ccRecipients?: string;
  bccRecipients?: string;
  htmlBody?: string;
  plainBody?: string;
}

export interface Attachment {
  partId: string;
  filename: string;
  contentType: string;
  size: number;
  isImage: boolean;
  /** Absolute address that downloads the file without further headers (time-limited). */
  url: string;
}

export interface MessageSecurity {
  method: string;
  encrypted: boolean;
}

export interface MessageDetails {
  replyTo: Address[];
  reply: string;
  mailedBy: string;
  signedBy: string;
  security: MessageSecurity;
}

export interface Message extends MessageSummary {
  cc: Address[];
  replyTo: Address[];
  htmlBody: string;
  plainBody: string;
  messageId: string;
  inReplyTo: string;
  attachments: Attachment[];
  details: MessageDetails;
}

/** A message the service could not read. */
export interface MessageError {
  error: string;
}

export interface ListPage {
  messages: MessageSummary[];
  page: number;
  pageSize: number;
  totalPages: number;
  total: number;
  unreadCount: number;
}

export interface SearchResult {
  messages: MessageSummary[];
  total: number;
}

export interface MovedMessage {
  uid: number;
  newUid: number;
  uuid: string;
}

export interface MoveResponse {
  success: true;
  folder: string;
  moved: MovedMessage[];
}

export interface ActionResponse {
  success: true;
  /** How many of the given uids existed and were changed. */
  count: number;
}

export interface SendResponse {
  success: true;
  messageId: string;
  /** The copy filed in Sent. */
  sent: { folder: string; uid: number; uuid: string };
  /** Recipients in mailboxes of this service. */
  delivered: string[];
  /** Recipients elsewhere; their copies wait in the outbox. */
  queued: string[];
  /** Present when the client's Message-ID had been sent already: nothing was sent again. */
  duplicate?: true;
}

// ---------------------------------------------------------------------------------------------------------------
// Drafts

export interface DraftSaveRequest {
  id: number | null;
  to: string;
  cc: string;
  bcc: string;
  subject: string;
  htmlBody: string;
  body: string;
  syncImap: boolean;
}

export interface DraftSaveResponse {
  success: true;
  id: number;
  uid: number;
  folder: string;
}

/** A draft, as GET /draft/{id} and GET /drafts answer: a draft row with its texts. */
export interface Draft extends MessageSummary {
  isDraft: true;
  id: number;
  toRecipients: string;
  ccRecipients: string;
  bccRecipients: string;
  htmlBody: string;
  plainBody: string;
}

// ---------------------------------------------------------------------------------------------------------------
// Labels

export interface Label {
  id: number;
  name: string;
  color: string;
}

export interface MessageLabel {
  id: number;
  label: Label;
}

// ---------------------------------------------------------------------------------------------------------------
// User, preferences, quota

export type ThemePreference = 'light' | 'dark' | 'system';

export interface Preferences {
  theme: ThemePreference;
  timezone: string;
  notificationsEnabled: boolean;
  readReceipts: boolean;
  autoAdvance: boolean;
  confirmBeforeDelete: boolean;
  showSnippets: boolean;
  pageSize: number;
  warnExternalEmail: boolean;
  defaultInternalSignatureId: number | null;
  defaultExternalSignatureId: number | null;
}

export interface Impersonator {
  email: string;
  name: string;
}

export interface User extends Preferences {
  email: string;
  name: string;
  signature: string;
  photo: string;
  recoveryEmail: string;
  roles: string[];
  isAdmin: boolean;
  isSuperadmin: boolean;
  adminPortalAvailable: boolean;
  impersonator?: Impersonator;
}

export interface ProfileUpdate {
  name?: string;
  signature?: string;
  photo?: string;
  recoveryEmail?: string;
}

export interface ProfileResponse {
  success: true;
  user: User;
}

export interface Quota {
  usedBytes: number;
  /** Null when the mailbox has no limit. */
  limitBytes: number | null;
  remainingBytes: number | null;
  /** 0 to 100 (above 100 when over the limit); 0 when there is no limit. */
  usedPercent: number;
}

export interface QuotaResponse {
  quota: Quota | null;
}

export interface LargeMessage {
  folder: string;
  uid: number;
  size: number;
  subject: string;
  /** Plain text: the sender's name and address. */
  from: string;
  date: string;
  hasAttachments: boolean;
}

export interface LargeMessagesResponse {
  messages: LargeMessage[];
}

// ---------------------------------------------------------------------------------------------------------------
// Security: second factor and app passwords

export interface TwoFactorStatus {
  enabled: boolean;
  enabledAt: string | null;
  recoveryCodesRemaining: number;
}

export interface TwoFactorSetup {
  secret: string;
  otpauthUri: string;
  enrollmentToken: string;
}

export interface TwoFactorEnableRequest {
  enrollmentToken: string;
  code: string;
  password: string;
}

export interface RecoveryCodesResponse {
  recoveryCodes: string[];
}

export interface AppPassword {
  id: number;
  label: string;
  createdAt: string;
  lastUsedAt: string | null;
  lastUsedIp: string | null;
}

export interface AppPasswordState {
  passwords: AppPassword[];
  max: number;
  requireAppPassword: boolean;
  enforceable: boolean;
}

export interface AppPasswordCreateRequest {
  label: string;
  password: string;
}

export interface AppPasswordCreated extends AppPasswordState {
  /** The new app password in clear, shown once. */
  password: string;
}

export interface AppPasswordPolicyRequest {
  requireAppPassword: boolean;
  password: string;
}

// ---------------------------------------------------------------------------------------------------------------
// Settings records

/** Answers to rule, auto-reply and sender-blocking changes may carry a warning although they succeeded. */
export interface WithWarning {
  warning?: string;
}

export interface Signature {
  id: number;
  name: string;
  body: string;
  isDefault: boolean;
}

export type TemplateCategory = 'general' | 'sales' | 'support' | 'follow-up';

export interface Template {
  id: number;
  name: string;
  subject: string;
  body: string;
  category: TemplateCategory;
  usageCount: number;
}

export type RuleMatchField = 'from' | 'to' | 'subject' | 'body' | 'any';
export type RuleMatchType = 'contains' | 'equals' | 'starts_with' | 'ends_with';
export type RuleAction = 'move' | 'label' | 'mark_read' | 'delete' | 'star' | 'forward';

export interface Rule {
  id: number;
  name: string;
  matchField: RuleMatchField;
  matchType: RuleMatchType;
  matchValue: string;
  action: RuleAction;
  /** Folder name for "move", "label:{id}" for "label", an address for "forward", else empty. */
  actionValue: string;
  enabled: boolean;
}

export type RuleInput = Omit<Rule, 'id'>;

export interface RuleResponse extends Rule, WithWarning {}

export interface AutoReply {
  enabled: boolean;
  subject: string;
  body: string;
  /** yyyy-mm-dd or empty. */
  startDate: string;
  endDate: string;
  contactsOnly: boolean;
}

export interface AutoReplyResponse extends AutoReply, WithWarning {
  success: true;
}

export interface BlockedSender {
  id: number;
  email: string;
  createdAt: string;
}

export interface BlockSenderResponse extends WithWarning {
  success: true;
  blocked: BlockedSender | null;
}

export interface Contact {
  id: number;
  email: string;
  name: string;
}

export interface RecipientSuggestion {
  email: string;
  name: string;
  /** Where the suggestion comes from: "contacts", "recent" or "directory". */
  source: string;
}

/** A message waiting to be sent later. */
export interface ScheduledMessage {
  id: number;
  sendAt: string;
  to: string;
  cc: string;
  bcc: string;
  subject: string;
  body: string;
  htmlBody: string;
  createdAt: string;
}

export interface SnoozedMessage {
  id: number;
  folder: string;
  uid: number;
  uuid: string;
  subject: string;
  until: string;
  createdAt: string;
}
