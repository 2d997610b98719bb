// Switching and removing accounts: nothing of the mailbox left behind comes back.
import { beforeEach, describe, expect, it } from 'vitest';
import { listKey } from '../api/cache';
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

  it("shows the other account's cached inbox at once, and nothing of the view before stays", async () => {
    startWith({ user: { email: 'ada@x.test' } as never }, '/sent');
    mail.openSettings('security');
    mail.openCompose('new');
    void mail.search('budget');
    mail.setCleanupOpen(true);
    h.cached = {
      user: { email: 'bob@x.test', name: 'Bob' } as never,
      folders: [folder('INBOX', 5, 'inbox')],
      labels: [],
      signatures: [],
      preferences: null,
      quota: null,
      lists: { [listKey('INBOX', 'all')]: { messages: [summary(31)], totalPages: 1, total: 1, unreadCount: 1 } },
    };
    await mail.switchAccount('bob@x.test');
    expect(mail.state).toMatchObject({
      user: { email: 'bob@x.test', name: 'Bob' },
      currentFolder: 'INBOX',
      view: 'dedi',
      compose: null,
      searchText: '',
      cleanupOpen: false,
      listLoading: false,
      unreadCount: 1,
    });
    expect(mail.state.messages.map((m) => m.uid)).toEqual([31]);
    expect(mail.state.folders.find((f) => f.role === 'inbox')?.unreadCount).toBe(5);
    expect(h.path).toBe('/inbox');
    // The search on its way for the mailbox left behind does not come back.
    await h.answer('search', { messages: [summary(99)], total: 1 });
    expect(mail.state.messages.map((m) => m.uid)).toEqual([31]);
  });
});
