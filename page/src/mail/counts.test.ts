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
});
