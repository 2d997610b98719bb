// The controller's rules against a service whose answers the test releases one by one, in any order.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { Folder, ListPage, Message, MessageSummary } from '../../../types/dedi';
import { listKey, type CachedListPage, type HydratedCache } from '../dedi/cache';
import { MailController, type MailApi, type MailDeps } from './mailController';
import { MailActions, type ActionApi } from './actions';

interface Call {
  method: string;
  args: unknown[];
  resolve(value: unknown): void;
  reject(error: unknown): void;
  settled: boolean;
}

const UUID = '3f2c1a9e-7b4d-4c2e-9a1f-0d6e5b4c3a21';

function folder(name: string, unread: number, role?: Folder['role']): Folder {
  const f: Folder = { name, displayName: name, messageCount: 10, unreadCount: unread, children: [] };
  if (role) f.role = role;
  return f;
}

function summary(uid: number, extra: Partial<MessageSummary> = {}): MessageSummary {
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

function listPage(rows: MessageSummary[], extra: Partial<ListPage> = {}): ListPage {
  return { messages: rows, page: 1, pageSize: 50, totalPages: 1, total: rows.length, unreadCount: 0, ...extra };
}

function message(uid: number, extra: Partial<Message> = {}): Message {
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

class Harness {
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

  count(method: string): number {
    return this.calls.filter((c) => c.method === method).length;
  }
}

async function flush(): Promise<void> {
  for (let i = 0; i < 20; i++) await Promise.resolve();
}

const inFolder = (name: string) => (args: unknown[]) => args[0] === name;

let h: Harness;
let mail: MailController;

function startWith(cached: Partial<HydratedCache> | null, path = '/inbox'): void {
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
  mail = new MailController(h.deps);
  mail.start();
}

beforeEach(() => {
  h = new Harness();
});

afterEach(() => {
  h.calls.length = 0;
});

describe('start', () => {
  it('paints the stored page at once, then replaces it silently with the answer', async () => {
    startWith({
      lists: { [listKey('INBOX', 'all')]: { messages: [summary(1)], totalPages: 1, total: 1, unreadCount: 0 } },
    });
    expect(mail.state.messages.map((m) => m.uid)).toEqual([1]);
    expect(mail.state.listLoading).toBe(false);
    await h.answer('getMessages', listPage([summary(2), summary(1)], { total: 2 }));
    expect(mail.state.messages.map((m) => m.uid)).toEqual([2, 1]);
    expect(mail.state.listLoading).toBe(false);
    expect(mail.state.total).toBe(2);
  });

  it('without a stored page shows the spinner until the answer', async () => {
    startWith(null);
    expect(mail.state.listLoading).toBe(true);
    expect(mail.state.folders.map((f) => f.name)).toEqual(['INBOX', '__favorites', 'Junk', 'Sent', 'Drafts', 'Trash']);
    await h.answer('getMessages', listPage([summary(1)]));
    expect(mail.state.listLoading).toBe(false);
  });

  it('at /spam selects the service junk folder of another name once the tree is known, moving its stored page', async () => {
    const stored = { messages: [summary(4, { folder: 'Junk' })], totalPages: 1, total: 1, unreadCount: 0 };
    startWith({ lists: { [listKey('Junk', 'all')]: stored } }, '/spam');
    expect(mail.state.currentFolder).toBe('Junk');
    await h.answer('getFolders', [folder('INBOX', 0, 'inbox'), folder('Bulk Mail', 0, 'junk')]);
    expect(mail.state.currentFolder).toBe('Bulk Mail');
    expect(mail.state.messages.map((m) => m.uid)).toEqual([4]);
    expect(h.persisted['Bulk Mail|all']).toEqual(stored);
    expect(h.persisted['Junk|all']).toBeUndefined();
    expect(h.pending('getMessages', inFolder('Bulk Mail'))).toBeDefined();
  });
});

describe('list requests', () => {
  it('an answer for the folder the user left never replaces the new folder list', async () => {
    startWith(null);
    mail.selectFolder('Sent');
    await h.answer('getMessages', listPage([summary(9)]), inFolder('INBOX'));
    expect(mail.state.currentFolder).toBe('Sent');
    expect(mail.state.messages).toEqual([]);
    expect(mail.state.listLoading).toBe(true);
    await h.answer('getMessages', listPage([summary(3, { folder: 'Sent' })]), inFolder('Sent'));
    expect(mail.state.messages.map((m) => m.uid)).toEqual([3]);
    expect(h.path).toBe('/sent');
  });

  it('a late page 2 is merged into the stored page of its own folder', async () => {
    const inbox = { messages: [summary(9), summary(8)], totalPages: 2, total: 4, unreadCount: 0 };
    startWith({ lists: { [listKey('INBOX', 'all')]: inbox } });
    await h.answer('getMessages', listPage([summary(9), summary(8)], { totalPages: 2, total: 4 }));
    mail.setPage(2);
    mail.selectFolder('Sent');
    await h.answer('getMessages', listPage([summary(7), summary(6)], { page: 2 }), (a) => a[1] === 2);
    expect(mail.state.currentFolder).toBe('Sent');
    expect((h.persisted['INBOX|all']?.messages as MessageSummary[]).map((m) => m.uid)).toEqual([9, 8, 7, 6]);
  });

  it('appends later pages and counts are not applied after a local change', async () => {
    startWith(null);
    await h.answer(
      'getMessages',
      listPage([summary(9, { isRead: false }), summary(8)], { totalPages: 2, unreadCount: 1 }),
    );
    mail.setPage(2);
    mail.applyListChange((rows) => rows, 0, -1); // a local count change while page 2 is on its way
    await h.answer('getMessages', listPage([summary(7)], { page: 2, totalPages: 2, total: 3, unreadCount: 1 }));
    expect(mail.state.messages.map((m) => m.uid)).toEqual([9, 8, 7]);
    expect(mail.state.unreadCount).toBe(0);
  });

  it('overlapping searches show only the latest answer; a blank search returns to the stored page', async () => {
    startWith({
      lists: { [listKey('INBOX', 'all')]: { messages: [summary(1)], totalPages: 1, total: 1, unreadCount: 0 } },
    });
    void mail.search('first');
    void mail.search('second');
    await h.answer('search', { messages: [summary(22)], total: 1 }, (a) => a[0] === 'second');
    await h.answer('search', { messages: [summary(11)], total: 1 }, (a) => a[0] === 'first');
    expect(mail.state.messages.map((m) => m.uid)).toEqual([22]);
    void mail.search('');
    expect(mail.state.messages.map((m) => m.uid)).toEqual([1]);
  });
});

describe('opening a message', () => {
  const tree = () => [folder('INBOX', 3, 'inbox'), folder('Sent', 0, 'sent')];

  it('fetches the message below it ahead once the page is idle', async () => {
    startWith({ folders: tree() });
    await h.answer('getMessages', listPage([summary(5), summary(4)]));
    void mail.openMessage(5, 'INBOX');
    await flush();
    await h.answer('getMessage', message(5), (a) => a[0] === 5);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(h.pending('getMessage', (a) => a[0] === 4).args).toEqual([4, 'INBOX']);
  });

  it('turns the row read, lowers the badge at once, and a stale folder reload within 8 seconds does not raise it', async () => {
    startWith({ folders: tree() });
    await h.answer('getMessages', listPage([summary(5, { isRead: false }), summary(4)], { unreadCount: 3 }));
    await h.answer('getFolders', tree());
    void mail.openMessage(5, 'INBOX');
    expect(mail.state.messages[0]?.isRead).toBe(true);
    expect(mail.state.unreadCount).toBe(2);
    expect(mail.state.folders[0]?.unreadCount).toBe(2);
    await flush();
    await h.answer('getMessage', message(5, { isRead: false }));
    expect(mail.state.openMessage).toMatchObject({ uid: 5, isRead: true });
    expect(h.path).toBe(`/email/${summary(5).uuid}`);
    await h.answer('markRead', { success: true }, (a) => a[0] === 'INBOX');
    // The folder reload after mark-read still reports the old count: the hold keeps 2.
    await h.answer('getFolders', tree());
    expect(mail.state.folders[0]?.unreadCount).toBe(2);
    h.now += 8000;
    mail.refreshTick(true);
    await h.answer('getFolders', tree());
    expect(mail.state.folders[0]?.unreadCount).toBe(3);
    expect(h.badge.at(-1)).toBe(3);
  });

  it('with retry waits 0, 400, 1000 and 2000 ms for a message the service does not list yet', async () => {
    startWith(null);
    void mail.openMessage(7, 'INBOX', true);
    await flush();
    await h.answer('getMessage', { error: 'not found' });
    await h.fail('getMessage', new Error('404'));
    await h.answer('getMessage', null);
    await h.answer('getMessage', message(7));
    expect(h.sleeps.filter((ms) => ms > 0)).toEqual([400, 1000, 2000]);
    expect(mail.state.openMessage).toMatchObject({ uid: 7 });
    expect(h.logs).toEqual([]);
  });

  it('a newer open wins: the older answer is dropped and never shows', async () => {
    startWith(null);
    void mail.openMessage(1, 'INBOX');
    await flush();
    void mail.openMessage(2, 'INBOX');
    await flush();
    await h.answer('getMessage', message(2), (a) => a[0] === 2);
    await h.answer('getMessage', message(1), (a) => a[0] === 1);
    expect(mail.state.openMessage).toMatchObject({ uid: 2 });
    expect(mail.state.selectedUid).toBe(2);
  });

  it('a cached body comes with the selection: the pane never pairs the new row with the old body', async () => {
    startWith(null);
    void mail.openMessage(1, 'INBOX');
    await flush();
    await h.answer('getMessage', message(1), (a) => a[0] === 1);
    h.bodies.set('INBOX:2', message(2));
    void mail.openMessage(2, 'INBOX');
    expect(mail.state).toMatchObject({ selectedUid: 2, openMessage: { uid: 2 }, messageLoading: false });
    void mail.openMessage(3, 'INBOX');
    expect(mail.state).toMatchObject({ selectedUid: 3, messageLoading: true });
  });

  it('a failed load shows the error state and logs one line', async () => {
    startWith(null);
    void mail.openMessage(3, 'INBOX');
    await flush();
    await h.fail('getMessage', new Error('500'));
    expect(mail.state.openMessage).toEqual({ error: true });
    expect(mail.state.messageLoading).toBe(false);
    expect(h.logs).toEqual(['Failed to load message']);
  });

  it.each([
    { isRead: true, markReads: [] },
    // Opened from a notification it is usually unread: the service must learn that it was read.
    { isRead: false, markReads: [['Sent', [12], true]] },
  ])('by the address uuid moves to the message folder (isRead $isRead)', async ({ isRead, markReads }) => {
    startWith(null, `/email/${UUID}`);
    expect(mail.state.pendingUuid).toBe(UUID);
    await h.answer('getMessageByUuid', message(12, { uuid: UUID, folder: 'Sent', isRead }));
    expect(mail.state.currentFolder).toBe('Sent');
    expect(mail.state.selectedUid).toBe(12);
    expect(mail.state.pendingUuid).toBeNull();
    expect(h.count('markRead')).toBe(markReads.length);
    if (markReads.length > 0) expect(h.pending('markRead').args).toEqual(markReads[0]);
  });
});

describe('switching account', () => {
  it('drops every answer requested for the previous mailbox', async () => {
    startWith({ folders: [folder('INBOX', 1, 'inbox')] });
    void mail.openMessage(5, 'INBOX');
    await flush();
    h.cached = null;
    await mail.switchAccount('bob@x.test');
    expect(mail.state.user).toMatchObject({ email: 'bob@x.test' });
    // Ada's answers arrive late.
    await h.answer('getFolders', [folder('INBOX', 42, 'inbox')]);
    await h.answer('getMessages', listPage([summary(99)]), () => true);
    await h.answer('getMessage', message(5));
    await h.answer('getQuota', { quota: { usedPercent: 99 } });
    expect(mail.state.folders.find((f) => f.role === 'inbox')?.unreadCount).toBe(0);
    expect(mail.state.messages).toEqual([]);
    expect(mail.state.openMessage).toBeNull();
    expect(mail.state.quota).toBeNull();
    expect(h.persisted['INBOX|all']).toBeUndefined();
    // Bob's own answers apply.
    await h.answer('getMessages', listPage([summary(1)]));
    expect(mail.state.messages.map((m) => m.uid)).toEqual([1]);
  });

  it.each([
    [
      'the current mailbox: the one now active takes its place',
      'ada@x.test',
      { loggedOut: false, activeEmail: 'bob@x.test' },
      'bob@x.test',
      [],
    ],
    [
      'another mailbox: the view stays',
      'bob@x.test',
      { loggedOut: false, activeEmail: 'ada@x.test' },
      'ada@x.test',
      [],
    ],
    [
      'the last mailbox: the page starts again',
      'ada@x.test',
      { loggedOut: true, activeEmail: null },
      'ada@x.test',
      ['/'],
    ],
  ])('removing %s', async (_name, email, result, userAfter, loads) => {
    startWith({ user: { email: 'ada@x.test' } as never });
    h.cached = null; // whichever mailbox is shown next has nothing cached
    const done = mail.removeAccount(email);
    await h.answer('removeWebmailAccount', result);
    await done;
    expect(mail.state.user?.email).toBe(userAfter);
    expect(h.loads).toEqual(loads);
  });

  it('refuses a mailbox that is not signed in here', async () => {
    startWith(null);
    await expect(mail.switchAccount('eve@x.test')).rejects.toThrow('That mailbox is not signed in on this app.');
  });
});

describe('refreshing', () => {
  it('throttles ordinary ticks to one per 5 seconds; forced ticks always run', () => {
    startWith(null);
    const folders = () => h.count('getFolders');
    const before = folders();
    mail.refreshTick();
    mail.refreshTick();
    expect(folders()).toBe(before + 1);
    h.now += 4999;
    mail.refreshTick();
    expect(folders()).toBe(before + 1);
    mail.refreshTick(true);
    expect(folders()).toBe(before + 2);
    h.now += 5000;
    mail.refreshTick();
    expect(folders()).toBe(before + 3);
  });

  it('on a later page puts new mail in front instead of reloading page 1 over the list', async () => {
    startWith(null);
    await h.answer('getMessages', listPage([summary(9), summary(8)], { totalPages: 2 }));
    mail.setPage(2);
    await h.answer('getMessages', listPage([summary(7)], { page: 2, totalPages: 2 }));
    mail.refreshTick(true);
    await h.answer('getMessages', listPage([summary(10), summary(9)], { totalPages: 2, total: 4 }));
    expect(mail.state.messages.map((m) => m.uid)).toEqual([10, 9, 8, 7]);
    expect(mail.state.total).toBe(4);
  });
});

describe('actions', () => {
  const tree = () => [folder('INBOX', 2, 'inbox'), folder('Junk', 0, 'junk'), folder('Trash', 0, 'trash')];

  async function withList(rows: MessageSummary[]) {
    startWith({ folders: tree() });
    await h.answer('getMessages', listPage(rows, { unreadCount: rows.filter((r) => !r.isRead).length }));
    await h.answer('getFolders', tree());
    return new MailActions(mail, h.api, h.deps);
  }

  it('bulk mark read changes rows, list and folder counts at once and sends one request per folder', async () => {
    const actions = await withList([summary(3, { isRead: false }), summary(2, { isRead: false }), summary(1)]);
    mail.setSelectedUids(new Set([3, 2, 1]));
    void actions.bulkMarkRead(true);
    expect(mail.state.selectedUids.size).toBe(0);
    expect(mail.state.messages.every((m) => m.isRead)).toBe(true);
    expect(mail.state.unreadCount).toBe(0);
    expect(mail.state.folders[0]?.unreadCount).toBe(0);
    await flush();
    expect(h.pending('markRead').args).toEqual(['INBOX', [3, 2, 1], true]);
  });

  it('reporting an unread message as spam lowers its folder and raises the junk folder; a failure resyncs', async () => {
    const actions = await withList([summary(3, { isRead: false }), summary(2)]);
    actions.markSpam(3);
    expect(mail.state.confirmation).toEqual({ kind: 'spam', uid: 3 });
    const done = actions.confirm();
    expect(mail.state.confirmationBusy).toBe(true);
    expect(mail.state.messages.map((m) => m.uid)).toEqual([2]);
    expect(['INBOX', 'Junk', 'Trash'].map((n) => mail.state.folders.find((f) => f.name === n)?.unreadCount)).toEqual([
      1, 1, 0,
    ]);
    await flush();
    await h.fail('markSpam', new Error('500'));
    await done;
    expect(mail.state.confirmation).toBeNull();
    expect(h.logs).toContain('Mark spam failed');
    expect(h.pending('getMessages', inFolder('INBOX'))).toBeDefined();
  });

  it('bulk move with every selected row already in the target only clears the selection', async () => {
    const actions = await withList([summary(3), summary(2)]);
    mail.setSelectedUids(new Set([3]));
    await actions.bulkMove('INBOX');
    expect(mail.state.selectedUids.size).toBe(0);
    expect(mail.state.messages).toHaveLength(2);
    expect(h.count('moveMessages')).toBe(0);
  });

  it('cancelling a confirmation changes nothing', async () => {
    const actions = await withList([summary(3)]);
    actions.delete(3);
    actions.cancelConfirmation();
    expect(mail.state.confirmation).toBeNull();
    expect(mail.state.messages).toHaveLength(1);
    actions.bulkDelete(); // nothing selected: nothing asked
    expect(mail.state.confirmation).toBeNull();
  });
});
