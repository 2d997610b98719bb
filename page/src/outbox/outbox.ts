// The outbox: every message the user sends goes here first and leaves only once the mail service
// has confirmed it. A message waits the undo delay (Undo takes it back into compose as it was),
// then goes from its own mailbox, whichever is active by then. While the service cannot be reached
// it stays, is tried again with growing waits while the program runs (its window hidden or not)
// and after a restart; the messages and their attachments are kept on disk by the shell.
//
// Never twice: a message is sent with a Message-ID of its own. When a try ended without an answer
// (the request may have reached the service), the mailbox's Sent folder is searched for a copy
// with that Message-ID before the next try; finding one confirms the send. The service also
// answers a repeated send of a Message-ID it has already sent with that first send's result.
import { cachedFolders } from '../api/cache';
import { tk, translate } from '../core/locale';
import { dediRequest, refusalStatus, sendMessage, type DediRequestOptions, type SendOptions } from '../api/request';
import { formOf } from './sendForm';
import { restoredPrefill, type RestoredPrefill } from './restored';
import { folderNameByRole } from '../core/folders';
import { accountToken, getAccount } from '../session/accounts';
import { keepsAccountData } from '../session/accountData';
import {
  answerConfirms,
  candidatesFor,
  failureOutcome,
  newMessageId,
  NOT_SENT,
  retryDelay,
  searchTextFor,
  WAITING_FOR_SIGN_IN,
} from './sendingRules';
import { defaultOutboxStore, type OutboxStore } from './store';
import type { AttachmentInfo, EntryState, OutboxEntry, OutgoingMessage } from './types';
import { undoSendSeconds } from './undoDelay';

export const KEEP_FAILED = tk('The message could not be kept for sending: {reason}');
export const FILES_UNREADABLE = tk('The attachments of this message could not be read back.');

export interface OutboxNotice {
  kind: 'sent' | 'waiting' | 'refused';
  entryId: string;
  text: string;
  at: number;
}

export interface OutboxSnapshot {
  entries: readonly OutboxEntry[];
  /** Of the message being sent: the share of its upload done, 0 to 1. */
  progress: ReadonlyMap<string, number>;
  notice: OutboxNotice | null;
}

export interface SentNotice {
  accountId: string;
  removedDraftId: number | null;
}

interface SendResponse {
  text(): Promise<string>;
}

export interface OutboxDeps {
  store: OutboxStore;
  now(): number;
  send(form: FormData, options: SendOptions): Promise<SendResponse>;
  request<T>(path: string, options: DediRequestOptions): Promise<T | null>;
  signedIn(accountId: string): boolean;
  accountEmail(accountId: string): string;
  sentFolder(accountId: string): string;
  undoSeconds(): number;
  newId(): string;
  log(text: string, error?: unknown): void;
}

function describe(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function browserOutboxDeps(): OutboxDeps {
  return {
    store: defaultOutboxStore(),
    now: () => Date.now(),
    send: (form, options) => sendMessage(form, options),
    request: (path, options) => dediRequest(path, options),
    signedIn: (accountId) => getAccount(accountId) !== null && accountToken(accountId) !== null,
    accountEmail: (accountId) => getAccount(accountId)?.email ?? '',
    sentFolder: (accountId) => folderNameByRole(cachedFolders(accountId) ?? [], 'sent'),
    undoSeconds: () => undoSendSeconds(),
    newId: () =>
      typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function'
        ? crypto.randomUUID()
        : `${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 14)}`,
    log: (text, error) =>
      console.error(error === undefined ? `velmora: ${text}` : `velmora: ${text}: ${describe(error)}`),
  };
}

const STATES: readonly EntryState[] = ['queued', 'sending', 'refused'];

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// A kept entry read back; null when it is not one (it is then dropped with a log line).
export function entryFromText(text: string): (OutboxEntry & { confirmed?: boolean }) | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isRecord(value)) return null;
  const v = value;
  const fields = Array.isArray(v.fields)
    ? v.fields.filter(
        (f): f is [string, string] =>
          Array.isArray(f) && f.length === 2 && typeof f[0] === 'string' && typeof f[1] === 'string',
      )
    : null;
  const attachments = Array.isArray(v.attachments)
    ? v.attachments.filter(
        (a): a is AttachmentInfo =>
          isRecord(a) && typeof a.name === 'string' && typeof a.type === 'string' && typeof a.size === 'number',
      )
    : null;
  if (
    typeof v.id !== 'string' ||
    typeof v.accountId !== 'string' ||
    typeof v.messageId !== 'string' ||
    fields === null ||
    attachments === null ||
    !isRecord(v.restore) ||
    !isRecord(v.restore.unsent)
  ) {
    return null;
  }
  const number = (x: unknown, fallback: number) => (typeof x === 'number' && Number.isFinite(x) ? x : fallback);
  const restore = v.restore as unknown as OutboxEntry['restore'];
  return {
    id: v.id,
    accountId: v.accountId,
    accountEmail: typeof v.accountEmail === 'string' ? v.accountEmail : '',
    fields,
    attachments,
    draftId: typeof v.draftId === 'number' && v.draftId > 0 ? v.draftId : null,
    messageId: v.messageId,
    restore,
    createdAt: number(v.createdAt, 0),
    sendAt: number(v.sendAt, 0),
    state: STATES.find((s) => s === v.state) ?? 'queued',
    attempts: number(v.attempts, 0),
    uncertain: v.uncertain === true,
    failure: typeof v.failure === 'string' ? v.failure : '',
    ...(v.confirmed === true ? { confirmed: true } : {}),
  };
}

// Longest wait a single timer is given; a later time is reached in several steps.
const MAX_TIMER_MS = 2 ** 30;

export class Outbox {
  private readonly entries = new Map<string, OutboxEntry>();
  // Attachments while this page holds them; after a restart they are read back from the store.
  private readonly files = new Map<string, readonly File[]>();
  private readonly progress = new Map<string, number>();
  private notice: OutboxNotice | null = null;
  private snapshot: OutboxSnapshot = { entries: [], progress: new Map(), notice: null };
  private readonly listeners = new Set<() => void>();
  private readonly sentListeners = new Set<(notice: SentNotice) => void>();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private busy = false;
  private ready: Promise<void> | null = null;

  constructor(private readonly deps: OutboxDeps) {}

  // --- the store for screens ------------------------------------------------------------------

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly getSnapshot = (): OutboxSnapshot => this.snapshot;

  // Told once the service has confirmed a message (to refresh the mail view of its mailbox).
  onSent(listener: (notice: SentNotice) => void): () => void {
    this.sentListeners.add(listener);
    return () => this.sentListeners.delete(listener);
  }

  private emit(): void {
    const entries = [...this.entries.values()].sort((a, b) => a.createdAt - b.createdAt);
    this.snapshot = { entries, progress: new Map(this.progress), notice: this.notice };
    for (const listener of [...this.listeners]) listener();
  }

  private tell(kind: OutboxNotice['kind'], entryId: string, text: string): void {
    this.notice = { kind, entryId, text, at: this.deps.now() };
  }

  dismissNotice(): void {
    if (this.notice === null) return;
    this.notice = null;
    this.emit();
  }

  // --- start -----------------------------------------------------------------------------------

  // Reads what an earlier run left and starts sending it; once per page.
  start(): Promise<void> {
    this.ready ??= this.load();
    return this.ready;
  }

  private async load(): Promise<void> {
    let kept: { id: string; entry: string }[] = [];
    try {
      kept = await this.deps.store.list();
    } catch (failure) {
      this.deps.log('The outbox could not be read', failure);
    }
    for (const { id, entry: text } of kept) {
      const entry = entryFromText(text);
      if (entry === null || entry.id !== id) {
        this.deps.log(`An outbox entry could not be read and was dropped (${id})`);
        await this.deps.store.remove(id).catch((failure: unknown) => this.deps.log('Outbox removal failed', failure));
        continue;
      }
      if (entry.confirmed) {
        // Confirmed by the service before the program stopped; only its removal was left.
        await this.deps.store.remove(id).catch((failure: unknown) => this.deps.log('Outbox removal failed', failure));
        continue;
      }
      if (this.entries.has(id)) continue;
      // A try the program stopped in: its answer was lost, so the service may have it.
      if (entry.state === 'sending') Object.assign(entry, { state: 'queued', uncertain: true });
      this.entries.set(id, entry);
    }
    this.emit();
    this.schedule();
  }

  // --- what compose and the screens do -----------------------------------------------------------

  // Keeps the message (attachments first, then the entry that names them) and starts its delay.
  async enqueue(message: OutgoingMessage): Promise<void> {
    await this.start();
    const id = this.deps.newId();
    const now = this.deps.now();
    const email = this.deps.accountEmail(message.accountId);
    const entry: OutboxEntry = {
      id,
      accountId: message.accountId,
      accountEmail: email,
      fields: message.fields.map(([name, value]) => [name, value]),
      attachments: message.files.map((file) => ({ name: file.name, type: file.type, size: file.size })),
      draftId: message.draftId,
      messageId: newMessageId(id, email),
      restore: message.restore,
      createdAt: now,
      sendAt: now + this.deps.undoSeconds() * 1000,
      state: 'queued',
      attempts: 0,
      uncertain: false,
      failure: '',
    };
    try {
      for (const [index, file] of message.files.entries()) await this.deps.store.writeFile(id, index, file);
      await this.deps.store.save(id, JSON.stringify(entry));
    } catch (failure) {
      this.deps.log('The message could not be kept in the outbox', failure);
      await this.deps.store.remove(id).catch(() => undefined);
      throw new Error(translate(KEEP_FAILED, { reason: describe(failure) }), { cause: failure });
    }
    this.entries.set(id, entry);
    this.files.set(id, [...message.files]);
    this.notice = null;
    this.emit();
    this.schedule();
  }

  // Takes a message back out (Undo, or Edit of one waiting): what compose reopens with. Null when
  // it is being sent right now, or is gone.
  async takeBack(id: string): Promise<RestoredPrefill | null> {
    const entry = this.entries.get(id);
    if (!entry || entry.state === 'sending') return null;
    this.entries.delete(id);
    if (this.notice?.entryId === id) this.notice = null;
    this.emit();
    this.schedule();
    let files: readonly File[] | undefined = this.files.get(id) ?? [];
    this.files.delete(id);
    if (files.length < entry.attachments.length) {
      // Unreadable: the pane then names the attachments to add again.
      files = await this.readFiles(entry).catch((failure: unknown) => {
        this.deps.log('The attachments of an outbox message could not be read', failure);
        return undefined;
      });
    }
    await this.deps.store.remove(id).catch((failure: unknown) => this.deps.log('Outbox removal failed', failure));
    const { unsent, signatureChoice, showCc, showBcc } = entry.restore;
    return restoredPrefill(
      { ...unsent, draftId: entry.draftId, attachmentNames: entry.attachments.map((a) => a.name) },
      { ...(files ? { files } : {}), signatureChoice, showCc, showBcc },
    );
  }

  // Deletes a waiting or refused message without sending it.
  async discard(id: string): Promise<boolean> {
    const entry = this.entries.get(id);
    if (!entry || entry.state === 'sending') return false;
    this.forget(id);
    await this.deps.store.remove(id).catch((failure: unknown) => this.deps.log('Outbox removal failed', failure));
    return true;
  }

  // Tries the waiting messages now (the service answered again, or the user asked); one id, or all
  // that have been tried before.
  retryNow(id?: string): void {
    const now = this.deps.now();
    for (const entry of this.entries.values()) {
      if (entry.state === 'sending' || (id !== undefined && entry.id !== id)) continue;
      if (id === undefined && entry.attempts === 0) continue;
      if (entry.state === 'refused' && id === undefined) continue;
      if (entry.state === 'refused') Object.assign(entry, { state: 'queued', failure: '' });
      entry.sendAt = Math.min(entry.sendAt, now);
    }
    this.emit();
    this.schedule();
  }

  // A mailbox signed out or removed: nothing of what it had waiting stays (a try on its way ends
  // without effect).
  async forgetAccount(accountId: string): Promise<void> {
    const gone = [...this.entries.values()].filter((e) => e.accountId === accountId).map((e) => e.id);
    if (gone.length === 0) return;
    this.deps.log(`${gone.length} message(s) waiting in the outbox of a signed-out mailbox were dropped`);
    for (const id of gone) this.forget(id);
    await Promise.all(gone.map((id) => this.deps.store.remove(id).catch(() => undefined)));
  }

  async forgetAll(): Promise<void> {
    await Promise.all(
      [...new Set([...this.entries.values()].map((e) => e.accountId))].map((a) => this.forgetAccount(a)),
    );
  }

  private forget(id: string): void {
    this.entries.delete(id);
    this.files.delete(id);
    this.progress.delete(id);
    if (this.notice?.entryId === id) this.notice = null;
    this.emit();
  }

  // --- sending -------------------------------------------------------------------------------------

  private schedule(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    if (this.busy) return;
    let next: OutboxEntry | null = null;
    for (const entry of this.entries.values()) {
      if (entry.state !== 'queued' || !this.deps.signedIn(entry.accountId)) continue;
      if (next === null || entry.sendAt < next.sendAt) next = entry;
    }
    if (next === null) return;
    const wait = next.sendAt - this.deps.now();
    if (wait <= 0) {
      void this.run(next);
      return;
    }
    this.timer = setTimeout(() => this.schedule(), Math.min(wait, MAX_TIMER_MS));
  }

  private async persist(entry: OutboxEntry, extra: Record<string, unknown> = {}): Promise<void> {
    try {
      await this.deps.store.save(entry.id, JSON.stringify({ ...entry, ...extra }));
    } catch (failure) {
      this.deps.log('The outbox entry could not be updated', failure);
    }
  }

  private readFiles(entry: OutboxEntry): Promise<File[]> {
    return Promise.all(entry.attachments.map((info, index) => this.deps.store.readFile(entry.id, index, info)));
  }

  private async run(entry: OutboxEntry): Promise<void> {
    this.busy = true;
    entry.state = 'sending';
    entry.attempts += 1;
    this.emit();
    try {
      await this.persist(entry);
      await this.attempt(entry);
    } finally {
      this.busy = false;
      this.progress.delete(entry.id);
      this.emit();
      this.schedule();
    }
  }

  private async attempt(entry: OutboxEntry): Promise<void> {
    let files = this.files.get(entry.id);
    if (!files || files.length < entry.attachments.length) {
      try {
        files = await this.readFiles(entry);
        this.files.set(entry.id, files);
      } catch (failure) {
        this.deps.log('The attachments of an outbox message could not be read', failure);
        return this.refused(entry, translate(FILES_UNREADABLE));
      }
    }
    try {
      if (entry.uncertain && (await this.foundInSent(entry))) return this.confirmed(entry);
      if (!this.entries.has(entry.id)) return;
      const form = formOf([...entry.fields, ['message_id', entry.messageId]], files);
      const response = await this.deps.send(form, {
        account: entry.accountId,
        onUploadProgress: (sent, total) => {
          if (total <= 0 || !this.entries.has(entry.id)) return;
          this.progress.set(entry.id, Math.min(1, sent / total));
          this.emit();
        },
      });
      if (answerConfirms(await response.text())) return this.confirmed(entry);
      return this.refused(entry, translate(NOT_SENT));
    } catch (failure) {
      const outcome = failureOutcome(failure);
      this.deps.log('Sending from the outbox failed', failure);
      if (outcome.kind === 'refused') return this.refused(entry, outcome.text);
      if (outcome.kind === 'signed-out') {
        return this.later(entry, translate(WAITING_FOR_SIGN_IN, { email: entry.accountEmail }), false);
      }
      return this.later(entry, outcome.text, outcome.uncertain);
    }
  }

  // Whether the mailbox's Sent folder holds a copy with the message's Message-ID.
  private async foundInSent(entry: OutboxEntry): Promise<boolean> {
    const text = searchTextFor(entry);
    if (text === '') return false;
    const folder = this.deps.sentFolder(entry.accountId);
    const found = await this.deps.request<{ messages?: { uid: number; folder?: string; date?: string }[] }>(
      `/search?q=${encodeURIComponent(text)}&folder=${encodeURIComponent(folder)}`,
      { account: entry.accountId },
    );
    const rows = candidatesFor(entry, Array.isArray(found?.messages) ? found.messages : []).slice(0, 10);
    for (const row of rows) {
      const message = await this.deps.request<{ messageId?: string }>(
        `/message/${row.uid}?folder=${encodeURIComponent(row.folder || folder)}&safe=1`,
        { account: entry.accountId },
      );
      if (message?.messageId === entry.messageId) {
        this.deps.log('A message whose send went unanswered was found in Sent; it is not sent again');
        return true;
      }
    }
    return false;
  }

  private async confirmed(entry: OutboxEntry): Promise<void> {
    const mine = this.entries.has(entry.id);
    // Marked first, so that a stop before the removal cannot send it again after a restart.
    await this.persist(entry, { confirmed: true });
    let removedDraftId: number | null = null;
    if (mine && entry.draftId !== null && this.deps.signedIn(entry.accountId)) {
      try {
        await this.deps.request(`/draft/${entry.draftId}`, { method: 'DELETE', account: entry.accountId });
        removedDraftId = entry.draftId;
      } catch (failure) {
        if (refusalStatus(failure) === 404) removedDraftId = entry.draftId;
        else this.deps.log('Failed to delete draft after send', failure);
      }
    }
    this.forget(entry.id);
    await this.deps.store.remove(entry.id).catch((failure: unknown) => this.deps.log('Outbox removal failed', failure));
    if (!mine) return;
    this.tell('sent', entry.id, translate('Message sent.'));
    this.emit();
    for (const listener of [...this.sentListeners]) listener({ accountId: entry.accountId, removedDraftId });
  }

  private async refused(entry: OutboxEntry, text: string): Promise<void> {
    if (!this.entries.has(entry.id)) return;
    Object.assign(entry, { state: 'refused', failure: text, uncertain: false });
    await this.persist(entry);
    this.tell('refused', entry.id, text);
  }

  private async later(entry: OutboxEntry, text: string, uncertain: boolean): Promise<void> {
    if (!this.entries.has(entry.id)) return;
    Object.assign(entry, {
      state: 'queued',
      failure: text,
      uncertain: entry.uncertain || uncertain,
      sendAt: this.deps.now() + retryDelay(entry.attempts),
    });
    await this.persist(entry);
    if (entry.attempts === 1) this.tell('waiting', entry.id, text);
  }

  // The next timer, whatever the accounts are now (a sign-in lets a waiting message go).
  reschedule(): void {
    this.schedule();
  }
}

export const outbox = new Outbox(browserOutboxDeps());

keepsAccountData({
  forgetAccount: (accountId) => void outbox.forgetAccount(accountId),
  forgetAll: () => void outbox.forgetAll(),
});
