// Optimistic counts against the service's lagging ones.
import { beforeEach, describe, expect, it } from 'vitest';
import { MailActions } from './actions';
import type { MailController } from './mailController';
import { Harness, startMail, folder, summary, listPage, message, flush } from './testHarness';

let h: Harness;
let mail: MailController;

function startWith(cached: Parameters<typeof startMail>[1], path?: string): void {
  mail = startMail(h, cached, path);
}

beforeEach(() => {
  h = new Harness();
});

describe('counts', () => {
  const tree = () => [folder('INBOX', 3, 'inbox'), folder('Sent', 0, 'sent'), folder('Trash', 0, 'trash')];

  it('marking an opened message unread again raises the counts, and the next folder reload keeps them', async () => {
    startWith({ folders: tree() });
    await h.answer('getMessages', listPage([summary(5, { isRead: false }), summary(4)], { unreadCount: 3 }));
    await h.answerAll('getFolders', tree());
    const actions = new MailActions(mail, h.api, h.deps);
    void mail.openMessage(5, 'INBOX');
    await flush();
    await h.answer('getMessage', message(5, { isRead: false }));
    await h.answer('markRead', {});
    await h.answerAll('getFolders', tree()); // the service still says 3: held at 2
    expect(mail.state.folders[0]?.unreadCount).toBe(2);

    void actions.markRead(5, false);
    expect(mail.state.folders[0]?.unreadCount).toBe(3);
    expect(mail.state.unreadCount).toBe(3);
    await flush();
    expect(h.pending('markRead').args).toEqual(['INBOX', [5], false]);
    await h.answer('markRead', {});
    await h.answerAll('getFolders', tree());
    expect(mail.state.folders[0]?.unreadCount).toBe(3);
    expect(h.badge.at(-1)).toBe(3);
    mail.refreshTick(true);
    await h.answer('getMessages', listPage([summary(5, { isRead: false }), summary(4)], { unreadCount: 3 }));
    expect(mail.state.unreadCount).toBe(3);
  });

  it('a list change writes the stored page of the list shown and drops the other filter of that folder', async () => {
    startWith(null);
    await h.answer('getMessages', listPage([summary(2, { isRead: false }), summary(1)], { unreadCount: 1 }));
    h.persisted['INBOX|all'] = { messages: [summary(2), summary(1)], totalPages: 1, total: 2, unreadCount: 1 };
    mail.setFilter('unread');
    await h.answer('getMessages', listPage([summary(2, { isRead: false })], { unreadCount: 1 }));
    expect(h.persisted['INBOX|all']).toBeDefined();
    mail.markRowsRead('INBOX', [2], true);
    // Under the unread filter the read row leaves; the "all" page of the folder is stale now.
    expect(mail.state.messages).toEqual([]);
    expect(mail.state.unreadCount).toBe(0);
    expect(h.persisted['INBOX|all']).toBeUndefined();
  });

  it.each([
    ['read', true, 0],
    ['unread again', false, 2],
  ])('marking rows %s counts only the rows that changed', async (_name, read, unread) => {
    startWith(null);
    await h.answer('getMessages', listPage([summary(2, { isRead: false }), summary(1)], { total: 2, unreadCount: 1 }));
    expect(mail.markRowsRead('INBOX', [2, 1], read)).toBe(1);
    expect(mail.state.unreadCount).toBe(unread);
    expect(mail.state.messages.map((m) => m.isRead)).toEqual([read, read]);
  });

  it('a folder count never goes below zero, also in a subfolder, and the badge follows', async () => {
    const tree = [folder('INBOX', 1, 'inbox'), { ...folder('Lists', 0), children: [folder('Lists/dev', 1)] }];
    startWith({ folders: tree });
    mail.adjustFolderUnread('INBOX', -3);
    mail.adjustFolderUnread('Lists/dev', -1);
    expect(mail.state.folders[0]?.unreadCount).toBe(0);
    expect(mail.flatFolders().find((f) => f.name === 'Lists/dev')?.unreadCount).toBe(0);
    expect(h.badge.at(-1)).toBe(0);
  });

  it('a folder count asked for before a local change is not applied; one asked after is', async () => {
    startWith({ folders: [folder('INBOX', 3, 'inbox')] });
    // The start's folder request is on its way when the user marks a message unread.
    mail.adjustFolderUnread('INBOX', 1);
    await h.answer('getFolders', [folder('INBOX', 3, 'inbox')]);
    expect(mail.state.folders[0]?.unreadCount).toBe(4);
    void mail.loadFolders();
    await h.answer('getFolders', [folder('INBOX', 3, 'inbox')]);
    expect(mail.state.folders[0]?.unreadCount).toBe(3);
  });
});
