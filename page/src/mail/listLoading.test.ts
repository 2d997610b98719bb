// Loading the list: late answers, later pages, search and failures.
import { beforeEach, describe, expect, it } from 'vitest';
import type { MessageSummary } from '../../../types/dedi';
import { listKey } from '../api/cache';
import type { MailController } from './mailController';
import { Harness, startMail, summary, listPage, inFolder } from './testHarness';

let h: Harness;
let mail: MailController;

function startWith(cached: Parameters<typeof startMail>[1], path?: string): void {
  mail = startMail(h, cached, path);
}

beforeEach(() => {
  h = new Harness();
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
});
