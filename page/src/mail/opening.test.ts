// Opening a message: by row, by address, retries, and the newest open winning.
import { beforeEach, describe, expect, it } from 'vitest';
import { MailActions } from './actions';
import type { MailController } from './mailController';
import { Harness, startMail, folder, summary, listPage, message, flush, inFolder, UUID } from './testHarness';

let h: Harness;
let mail: MailController;

function startWith(cached: Parameters<typeof startMail>[1], path?: string): void {
  mail = startMail(h, cached, path);
}

beforeEach(() => {
  h = new Harness();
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

  it('a row without a folder opens in the list folder', async () => {
    startWith(null);
    mail.selectFolder('Sent');
    await h.answer('getMessages', listPage([summary(4, { folder: undefined })]), inFolder('Sent'));
    void mail.openMessage(4, '');
    await flush();
    expect(h.pending('getMessage').args).toEqual([4, 'Sent']);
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
});
