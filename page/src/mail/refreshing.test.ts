// Refreshing: the throttle, and new mail on a later page.
import { beforeEach, describe, expect, it } from 'vitest';
import type { MessageSummary } from '../../../types/dedi';
import type { MailController } from './mailController';
import { Harness, startMail, summary, listPage, flush } from './testHarness';

let h: Harness;
let mail: MailController;

function startWith(cached: Parameters<typeof startMail>[1], path?: string): void {
  mail = startMail(h, cached, path);
}

beforeEach(() => {
  h = new Harness();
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
