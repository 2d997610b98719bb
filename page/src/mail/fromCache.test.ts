// The start: the view painted from the cache at once, then the service.
import { beforeEach, describe, expect, it } from 'vitest';
import { listKey } from '../api/cache';
import type { MailController } from './mailController';
import { Harness, startMail, summary, listPage } from './testHarness';

let h: Harness;
let mail: MailController;

function startWith(cached: Parameters<typeof startMail>[1], path?: string): void {
  mail = startMail(h, cached, path);
}

beforeEach(() => {
  h = new Harness();
});

describe('start from the cache', () => {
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
});
