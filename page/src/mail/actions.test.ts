// What the user does to mail, against the controller and a service answering one call at a time.
import { beforeEach, describe, expect, it } from 'vitest';
import type { MessageSummary } from '../../../types/dedi';
import { MailActions } from './actions';
import type { MailController } from './mailController';
import { Harness, startMail, folder, summary, listPage, message, flush, inFolder } from './testHarness';

let h: Harness;
let mail: MailController;

function startWith(cached: Parameters<typeof startMail>[1], path?: string): void {
  mail = startMail(h, cached, path);
}

beforeEach(() => {
  h = new Harness();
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

describe('actions on the right message', () => {
  const tree = () => [folder('INBOX', 3, 'inbox'), folder('Sent', 0, 'sent'), folder('Trash', 0, 'trash')];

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
});
