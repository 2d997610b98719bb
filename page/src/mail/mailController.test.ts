// The controller's rules against a service whose answers the test releases one by one, in any order.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { Folder, ListPage, Message, MessageSummary } from '../../../types/dedi';
import { listKey, type CachedListPage, type HydratedCache } from '../api/cache';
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
    expect(mail.state.confirmation).toEqual({ kind: 'spam', uid: 3, folder: 'INBOX' });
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

// States a user reaches in a normal day, where the view once showed the wrong thing or acted on the
// wrong message.
describe('the view stays right', () => {
  const tree = () => [folder('INBOX', 3, 'inbox'), folder('Sent', 0, 'sent'), folder('Trash', 0, 'trash')];

  async function answerAll(method: string, value: unknown): Promise<void> {
    while (h.calls.some((c) => !c.settled && c.method === method)) await h.answer(method, value);
  }

  it('marking an opened message unread again raises the counts, and the next folder reload keeps them', async () => {
    startWith({ folders: tree() });
    await h.answer('getMessages', listPage([summary(5, { isRead: false }), summary(4)], { unreadCount: 3 }));
    await answerAll('getFolders', tree());
    const actions = new MailActions(mail, h.api, h.deps);
    void mail.openMessage(5, 'INBOX');
    await flush();
    await h.answer('getMessage', message(5, { isRead: false }));
    await h.answer('markRead', {});
    await answerAll('getFolders', tree()); // the service still says 3: held at 2
    expect(mail.state.folders[0]?.unreadCount).toBe(2);

    void actions.markRead(5, false);
    expect(mail.state.folders[0]?.unreadCount).toBe(3);
    expect(mail.state.unreadCount).toBe(3);
    await flush();
    expect(h.pending('markRead').args).toEqual(['INBOX', [5], false]);
    await h.answer('markRead', {});
    await answerAll('getFolders', tree());
    expect(mail.state.folders[0]?.unreadCount).toBe(3);
    expect(h.badge.at(-1)).toBe(3);
    mail.refreshTick(true);
    await h.answer('getMessages', listPage([summary(5, { isRead: false }), summary(4)], { unreadCount: 3 }));
    expect(mail.state.unreadCount).toBe(3);
  });

  it('under the Unread filter an opened row stays where it is, read, until the next reload', async () => {
    startWith(null);
    await h.answer('getMessages', listPage([summary(3, { isRead: false })]));
    mail.setFilter('unread');
    const unread = [3, 2, 1].map((uid) => summary(uid, { isRead: false }));
    await h.answer('getMessages', listPage(unread, { unreadCount: 3 }), (a) => a[2] === 'unread');
    void mail.openMessage(2, 'INBOX');
    expect(mail.state.messages.map((m) => [m.uid, m.isRead])).toEqual([
      [3, false],
      [2, true],
      [1, false],
    ]);
    await flush();
    await h.answer('getMessage', message(2, { isRead: false }));
    expect(mail.state.messages.map((m) => m.uid)).toEqual([3, 2, 1]);
    expect(mail.state.unreadCount).toBe(2);
    // A reload while it is open keeps it in its place; the next one after it is closed drops it.
    mail.refreshTick(true);
    await h.answer('getMessages', listPage([summary(3, { isRead: false }), summary(1, { isRead: false })]));
    expect(mail.state.messages.map((m) => m.uid)).toEqual([3, 2, 1]);
    // Marking read on purpose still takes the row out of the filtered list.
    void new MailActions(mail, h.api, h.deps).markRead(3, true);
    expect(mail.state.messages.map((m) => m.uid)).toEqual([2, 1]);
    mail.closeMessage();
    h.now += 10_000;
    mail.refreshTick(true);
    await h.answer('getMessages', listPage([summary(1, { isRead: false })]), (a) => a[2] === 'unread');
    expect(mail.state.messages.map((m) => m.uid)).toEqual([1]);
  });

  it('a role-less folder with a standard name stays the chosen folder across folder reloads, with its own pages', async () => {
    const named = () => [
      folder('INBOX', 0, 'inbox'),
      folder('Deleted Items', 0, 'trash'),
      folder('Trash', 0),
      folder('Sent Items', 0, 'sent'),
      folder('Sent', 0),
    ];
    startWith({ folders: named() });
    await answerAll('getFolders', named());
    for (const name of ['Trash', 'Sent']) {
      mail.selectFolder(name);
      await h.answer('getMessages', listPage([summary(7, { folder: name })]), inFolder(name));
      mail.refreshTick(true);
      await answerAll('getFolders', named());
      expect(mail.state.currentFolder).toBe(name);
      expect(mail.state.messages.map((m) => m.folder)).toEqual([name]);
      expect(h.path).toBe(`/${name.toLowerCase()}`);
    }
    expect(h.persisted['Deleted Items|all']).toBeUndefined();
    expect(h.persisted['Sent Items|all']).toBeUndefined();
  });

  it('a failed next page leaves the page number, shows the failure, and the retry loads that same page', async () => {
    startWith(null);
    await h.answer('getMessages', listPage([summary(9), summary(8)], { totalPages: 3 }));
    mail.setSelectedUids(new Set([9]));
    mail.setPage(2);
    expect(mail.state.selectedUids).toEqual(new Set([9]));
    await h.fail('getMessages', new Error('offline'), (a) => a[1] === 2);
    expect(mail.state.page).toBe(1);
    expect(mail.state.pageFailed).toBe(true);
    mail.setPage(2);
    expect(mail.state.pageFailed).toBe(false);
    await h.answer('getMessages', listPage([summary(7)], { page: 2, totalPages: 3 }), (a) => a[1] === 2);
    expect(mail.state.page).toBe(2);
    expect(mail.state.messages.map((m) => m.uid)).toEqual([9, 8, 7]);
    expect(mail.state.selectedUids).toEqual(new Set([9]));
    // Never a skipped page: asking beyond the next one asks for the next one.
    mail.setPage(4);
    expect(h.pending('getMessages').args).toEqual(['INBOX', 3, '']);
  });

  it.each([
    ['a uuid open', () => void mail.openByUuid(UUID)],
    ['a history move to a message', () => mail.onHistory(`/sent/${UUID}`)],
  ])('a folder change through %s starts at page 1', async (_name, move) => {
    startWith(null);
    await h.answer('getMessages', listPage([summary(9)], { totalPages: 2 }));
    mail.setPage(2);
    await h.answer('getMessages', listPage([summary(8)], { page: 2, totalPages: 2 }));
    expect(mail.state.page).toBe(2);
    move();
    await h.answer('getMessageByUuid', message(12, { uuid: UUID, folder: 'Sent' }));
    expect(mail.state.currentFolder).toBe('Sent');
    expect(mail.state.page).toBe(1);
    const sentLoads = h.calls.filter((c) => c.method === 'getMessages' && c.args[0] === 'Sent');
    expect(sentLoads.length).toBeGreaterThan(0);
    expect(sentLoads.every((c) => c.args[1] === 1)).toBe(true);
  });

  it.each(['list first', 'search first'])(
    'a list load already under way never overwrites search results (%s)',
    async (order) => {
      startWith(null);
      void mail.search('Budget');
      const list = () => h.answer('getMessages', listPage([summary(1), summary(2)]));
      const search = () => h.answer('search', { messages: [summary(22)], total: 1 });
      if (order === 'list first') {
        await list();
        await search();
      } else {
        await search();
        await list();
      }
      expect(mail.state.messages.map((m) => m.uid)).toEqual([22]);
      expect(mail.state.listLoading).toBe(false);
    },
  );

  it('a new-mail check never mixes rows into search results nor stores them as the folder page', async () => {
    startWith(null);
    await h.answer('getMessages', listPage([summary(9), summary(8)], { totalPages: 2 }));
    mail.setPage(2);
    await h.answer('getMessages', listPage([summary(7)], { page: 2, totalPages: 2 }));
    mail.refreshTick(true); // the new-mail check asks for page 1
    void mail.search('Budget');
    await h.answer('search', { messages: [summary(22)], total: 1 });
    await h.answer('getMessages', listPage([summary(10), summary(9)], { totalPages: 2 }));
    expect(mail.state.messages.map((m) => m.uid)).toEqual([22]);
    const stored = (h.persisted['INBOX|all']?.messages ?? []) as MessageSummary[];
    expect(stored.map((m) => m.uid)).not.toContain(22);
  });

  it('an empty search when none is in force does nothing', async () => {
    startWith(null);
    const loads = h.count('getMessages');
    void mail.search('');
    expect(h.count('getMessages')).toBe(loads);
    await h.answer('getMessages', listPage([summary(1)]));
    expect(mail.state.messages.map((m) => m.uid)).toEqual([1]);
  });

  it('a failed load with nothing to show says so, and trying again loads', async () => {
    startWith(null);
    await h.fail('getMessages', new Error('offline'));
    expect(mail.state.listLoading).toBe(false);
    expect(mail.state.loadFailed).toBe(true);
    mail.retryList();
    expect(mail.state.loadFailed).toBe(false);
    expect(mail.state.listLoading).toBe(true);
    await h.answer('getMessages', listPage([summary(1)]));
    expect(mail.state.messages.map((m) => m.uid)).toEqual([1]);
  });

  it('a failed reload over cached rows keeps them without a failure', async () => {
    startWith({
      lists: { [listKey('INBOX', 'all')]: { messages: [summary(1)], totalPages: 1, total: 1, unreadCount: 0 } },
    });
    await h.fail('getMessages', new Error('offline'));
    expect(mail.state.loadFailed).toBe(false);
    expect(mail.state.messages.map((m) => m.uid)).toEqual([1]);
  });

  describe('single actions find the message by folder and uid', () => {
    // Favourites: the same uid in two folders.
    async function favourites() {
      startWith(null);
      mail.selectFolder('__favorites');
      const rows = [summary(5, { folder: 'INBOX', isFlagged: true }), summary(5, { folder: 'Sent', isFlagged: true })];
      await h.answer('getMessages', listPage(rows), inFolder('__favorites'));
      void mail.openMessage(5, 'Sent');
      await flush();
      await h.answer('getMessage', message(5, { folder: 'Sent', isFlagged: true }));
      return new MailActions(mail, h.api, h.deps);
    }

    it('delete removes the open one', async () => {
      const actions = await favourites();
      actions.delete(5);
      void actions.confirm();
      expect(mail.state.messages.map((m) => m.folder)).toEqual(['INBOX']);
      await flush();
      expect(h.pending('deleteMessages').args).toEqual(['Sent', [5]]);
    });

    it('read state and star of the open one', async () => {
      const actions = await favourites();
      void actions.markRead(5, false);
      await flush();
      expect(h.pending('markRead', (a) => a[2] === false).args).toEqual(['Sent', [5], false]);
      expect(mail.state.messages.map((m) => m.isRead)).toEqual([true, false]);
      void actions.toggleStar(5);
      await flush();
      expect(h.pending('flagMessages').args).toEqual(['Sent', [5], [], ['\\Flagged']]);
      expect(mail.state.messages.map((m) => m.folder)).toEqual(['INBOX']);
    });

    it('a row star names its own folder', async () => {
      const actions = await favourites();
      void actions.toggleStar(5, 'INBOX');
      await flush();
      expect(h.pending('flagMessages').args[0]).toBe('INBOX');
      expect(mail.state.messages.map((m) => m.folder)).toEqual(['Sent']);
    });
  });

  it('a row without a folder opens in the list folder', async () => {
    startWith(null);
    mail.selectFolder('Sent');
    await h.answer('getMessages', listPage([summary(4, { folder: undefined })]), inFolder('Sent'));
    void mail.openMessage(4, '');
    await flush();
    expect(h.pending('getMessage').args).toEqual([4, 'Sent']);
  });

  it('the bulk confirmation keeps the count it was asked for while it runs', async () => {
    startWith({ folders: tree() });
    await h.answer('getMessages', listPage([summary(3), summary(2), summary(1)]));
    const actions = new MailActions(mail, h.api, h.deps);
    mail.setSelectedUids(new Set([3, 2]));
    actions.bulkTrash();
    void actions.confirm();
    expect(mail.state.confirmationBusy).toBe(true);
    expect(mail.state.selectedUids.size).toBe(0);
    expect(mail.state.confirmation?.count).toBe(2);
  });

  it('a new open clears the previous conversation at once', async () => {
    startWith(null);
    void mail.openMessage(1, 'INBOX');
    await flush();
    await h.answer('getMessage', message(1));
    await h.answer('getThread', [summary(1), summary(11)]);
    expect(mail.state.threadMessages).toHaveLength(2);
    void mail.openMessage(2, 'INBOX');
    expect(mail.state.threadMessages).toBeNull();
  });

  it('Refresh on a later page also brings new mail to the top', async () => {
    startWith(null);
    await h.answer('getMessages', listPage([summary(9), summary(8)], { totalPages: 2 }));
    mail.setPage(2);
    await h.answer('getMessages', listPage([summary(7)], { page: 2, totalPages: 2 }));
    void mail.refresh();
    await flush();
    await h.answer('getMessages', listPage([summary(7)], { page: 2, totalPages: 2 }), (a) => a[1] === 2);
    await h.answer('getMessages', listPage([summary(10), summary(9)], { totalPages: 2 }), (a) => a[1] === 1);
    expect(mail.state.messages.map((m) => m.uid)).toEqual([10, 9, 8, 7]);
  });
});
