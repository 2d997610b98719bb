// The mail view's rules against a service whose answers a test releases one by one, in any order:
// the fixtures and the fake service the tests of the controller's concerns share.
import type { Folder, ListPage, Message, MessageSummary } from '../../../types/dedi';
import type { CachedListPage, HydratedCache } from '../api/cache';
import type { ActionApi } from './actions';
import type { MailApi, MailDeps } from './context';
import { MailController } from './mailController';

export interface Call {
  method: string;
  args: unknown[];
  resolve(value: unknown): void;
  reject(error: unknown): void;
  settled: boolean;
}

export const UUID = '3f2c1a9e-7b4d-4c2e-9a1f-0d6e5b4c3a21';

export function folder(name: string, unread: number, role?: Folder['role']): Folder {
  const f: Folder = { name, displayName: name, messageCount: 10, unreadCount: unread, children: [] };
  if (role) f.role = role;
  return f;
}

export function summary(uid: number, extra: Partial<MessageSummary> = {}): MessageSummary {
  return {
    uid,
    uuid: `00000000-0000-4000-8000-${String(uid).padStart(12, '0')}`,
    folder: 'INBOX',
    subject: `Subject ${uid}`,
    from: { name: 'Ann', address: 'ann@x.test' },
    to: [],
    date: '2026-12-01T10:00:00Z',
    isRead: true,
    isFlagged: false,
    hasAttachments: false,
    contentPreview: '',
    size: 100,
    ...extra,
  } as MessageSummary;
}

export function listPage(rows: MessageSummary[], extra: Partial<ListPage> = {}): ListPage {
  return { messages: rows, page: 1, pageSize: 50, totalPages: 1, total: rows.length, unreadCount: 0, ...extra };
}

export function message(uid: number, extra: Partial<Message> = {}): Message {
  return {
    ...summary(uid),
    htmlBody: '',
    plainBody: 'hello',
    cc: [],
    replyTo: [],
    attachments: [],
    ...extra,
  } as Message;
}

export class Harness {
  calls: Call[] = [];
  now = 1_000_000;
  path = '/inbox';
  pushes: string[] = [];
  loads: string[] = [];
  sleeps: number[] = [];
  logs: string[] = [];
  persisted: Record<string, CachedListPage> = {};
  cached: HydratedCache | null = null;
  bodies = new Map<string, Message>();
  badge: number[] = [];
  switchable = new Set(['ada@x.test', 'bob@x.test']);

  private deferred(method: string, args: unknown[]): Promise<never> {
    return new Promise((resolve, reject) => {
      this.calls.push({
        method,
        args,
        resolve: resolve as (v: unknown) => void,
        reject,
        settled: false,
      });
    });
  }

  readonly api: MailApi & ActionApi = {
    hydratePersistentCache: () => this.cached,
    peekWebmailAccounts: () => [],
    getWebmailAccounts: () => this.deferred('getWebmailAccounts', []),
    getUser: () => this.deferred('getUser', []),
    getFolders: () => this.deferred('getFolders', []),
    getLabels: () => this.deferred('getLabels', []),
    getQuota: () => this.deferred('getQuota', []),
    refreshSignatures: () => Promise.resolve([]),
    getMessages: (...args) => this.deferred('getMessages', args),
    getMessage: (...args) => this.deferred('getMessage', args),
    getMessageByUuid: (...args) => this.deferred('getMessageByUuid', args),
    getThread: (...args) => this.deferred('getThread', args),
    search: (...args) => this.deferred('search', args),
    markRead: (...args) => this.deferred('markRead', args),
    syncMessages: () => Promise.resolve(null),
    peekCachedMessage: (uid, f) => this.bodies.get(`${f}:${uid}`) ?? null,
    persistListCache: (f, filter, page) => {
      this.persisted[`${f}|${filter}`] = page;
    },
    invalidateCachedLists: (f) => {
      delete this.persisted[`${f}|all`];
      delete this.persisted[`${f}|unread`];
    },
    invalidateCachedList: (f, filter) => {
      delete this.persisted[`${f}|${filter}`];
    },
    clearCachedLists: () => {
      this.persisted = {};
    },
    switchWebmailAccountLocal: (email) => this.switchable.has(email),
    removeWebmailAccount: () => this.deferred('removeWebmailAccount', []),
    persistUser: () => undefined,
    syncDesktopBadge: (folders) => {
      const inbox = folders.find((f) => f.role === 'inbox');
      this.badge.push(inbox?.unreadCount ?? 0);
    },
    requestDesktopPoll: () => undefined,
    deleteMessages: (...args) => this.deferred('deleteMessages', args),
    deleteDraft: (...args) => this.deferred('deleteDraft', args),
    moveMessages: (...args) => this.deferred('moveMessages', args),
    markSpam: (...args) => this.deferred('markSpam', args),
    flagMessages: (...args) => this.deferred('flagMessages', args),
    blockSender: (...args) => this.deferred('blockSender', args),
  };

  readonly deps: MailDeps = {
    api: this.api,
    location: {
      path: () => this.path,
      replace: (p) => {
        this.path = p;
      },
      push: (p) => {
        this.path = p;
        this.pushes.push(p);
      },
      load: (p) => {
        this.loads.push(p);
      },
    },
    now: () => this.now,
    sleep: (ms) => {
      this.sleeps.push(ms);
      return Promise.resolve();
    },
    log: (text) => {
      this.logs.push(text);
    },
  };

  pending(method: string, match: (args: unknown[]) => boolean = () => true): Call {
    const call = this.calls.find((c) => !c.settled && c.method === method && match(c.args));
    if (!call) throw new Error(`no pending ${method} (${this.calls.filter((c) => !c.settled).map((c) => c.method)})`);
    return call;
  }

  async answer(method: string, value: unknown, match?: (args: unknown[]) => boolean): Promise<void> {
    const call = this.pending(method, match);
    call.settled = true;
    call.resolve(value);
    await flush();
  }

  async fail(method: string, error: unknown, match?: (args: unknown[]) => boolean): Promise<void> {
    const call = this.pending(method, match);
    call.settled = true;
    call.reject(error);
    await flush();
  }

  // Every pending call of this method gets the same answer, also calls made while answering.
  async answerAll(method: string, value: unknown): Promise<void> {
    while (this.calls.some((c) => !c.settled && c.method === method)) await this.answer(method, value);
  }

  count(method: string): number {
    return this.calls.filter((c) => c.method === method).length;
  }
}

export async function flush(): Promise<void> {
  for (let i = 0; i < 20; i++) await Promise.resolve();
}

export const inFolder = (name: string) => (args: unknown[]) => args[0] === name;

// A controller over the harness, started as the component starts it, with this cache and address.
export function startMail(h: Harness, cached: Partial<HydratedCache> | null, path = '/inbox'): MailController {
  h.path = path;
  h.cached = cached
    ? {
        user: null,
        folders: [],
        labels: [],
        signatures: [],
        preferences: null,
        quota: null,
        lists: {},
        ...cached,
      }
    : null;
  const mail = new MailController(h.deps);
  mail.start();
  return mail;
}
