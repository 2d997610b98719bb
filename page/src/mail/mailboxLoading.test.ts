// The folder tree and the folder shown: a fixed address names the folder of its role, a folder the user picked stays picked.
import { beforeEach, describe, expect, it } from 'vitest';
import { listKey } from '../api/cache';
import type { MailController } from './mailController';
import { Harness, startMail, folder, summary, listPage, inFolder } from './testHarness';

let h: Harness;
let mail: MailController;

function startWith(cached: Parameters<typeof startMail>[1], path?: string): void {
  mail = startMail(h, cached, path);
}

beforeEach(() => {
  h = new Harness();
});

describe('the folder tree', () => {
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

  it('a role-less folder with a standard name stays the chosen folder across folder reloads, with its own pages', async () => {
    const named = () => [
      folder('INBOX', 0, 'inbox'),
      folder('Deleted Items', 0, 'trash'),
      folder('Trash', 0),
      folder('Sent Items', 0, 'sent'),
      folder('Sent', 0),
    ];
    startWith({ folders: named() });
    await h.answerAll('getFolders', named());
    for (const name of ['Trash', 'Sent']) {
      mail.selectFolder(name);
      await h.answer('getMessages', listPage([summary(7, { folder: name })]), inFolder(name));
      mail.refreshTick(true);
      await h.answerAll('getFolders', named());
      expect(mail.state.currentFolder).toBe(name);
      expect(mail.state.messages.map((m) => m.folder)).toEqual([name]);
      expect(h.path).toBe(`/${name.toLowerCase()}`);
    }
    expect(h.persisted['Deleted Items|all']).toBeUndefined();
    expect(h.persisted['Sent Items|all']).toBeUndefined();
  });
});
