import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Folder, Message } from '../../../types/dedi';
import { navigation } from '../core/navigation';
import { ADA, GRACE, LINUS, OTHER_BASE, BASE, fixture, settle, signedIn } from '../testing/session';
import { listAccounts } from '../session/accounts';
import { sessionLostInBackground } from '../root/sessionLoss';
import { signOutAll } from '../login/signIn';
import * as watcher from '../watcher/unread';
import { api } from './api';
import { trustSender, trustedSenders } from '../reading/remoteContent';
import { flushDediCaches, saveFolders, saveUser, storageKeyFor } from './cache';

vi.mock('../watcher/unread', async (original) => {
  const real = await original<typeof import('../watcher/unread')>();
  return {
    ...real,
    observeUnread: vi.fn(),
    claimUnread: vi.fn(),
    withdrawUnread: vi.fn(),
    clearAllUnread: vi.fn(),
    refreshUnreadFromCaches: vi.fn(),
    configureWatcher: vi.fn(),
    pollNow: vi.fn(),
  };
});

const folders = fixture<Folder[]>('folders.json');
const listPage = fixture<{ messages: unknown[] }>('list-page.json');
const message = fixture<Message>('message.json');

beforeEach(() => {
  vi.clearAllMocks();
  vi.spyOn(navigation, 'load').mockImplementation(() => {});
});

afterEach(() => vi.restoreAllMocks());

describe('accounts', () => {
  it('summarises every account from its cached profile and folders', async () => {
    await signedIn(ADA, GRACE);
    saveUser({ email: 'grace@corvane.test', name: 'Grace H', photo: 'data:image/png;base64,AA' });
    saveFolders(folders, 'acc-ada');
    const { accounts, csrfToken } = await api.getWebmailAccounts();
    expect(csrfToken).toBe('wuwayyx-wlnbe');
    expect(accounts).toEqual([
      { email: 'ada@corvane.test', accountId: 'acc-ada', active: false, photo: '', name: 'Ada', unreadCount: 7 },
      {
        email: 'grace@corvane.test',
        accountId: 'acc-grace',
        active: true,
        photo: 'data:image/png;base64,AA',
        name: 'Grace H',
        unreadCount: 0,
      },
    ]);
  });

  it('switching to a mailbox that is not signed in fails with its text', async () => {
    await signedIn(ADA);
    await expect(api.switchWebmailAccount('nobody@corvane.test')).rejects.toThrow(
      'That mailbox is not signed in on this app.',
    );
    await expect(api.switchWebmailAccount('ADA@corvane.test')).resolves.toEqual({
      success: true,
      activeEmail: 'ADA@corvane.test',
    });
  });

  it('removing an account clears its cache, ends its session at its own address and reconfigures the watcher', async () => {
    const shell = await signedIn(ADA, LINUS);
    saveFolders(folders, 'acc-linus');
    flushDediCaches();
    trustSender('news@shop.example', 'acc-linus');
    trustSender('grace@navy.test', 'acc-ada');
    shell.route('POST', '/api/mobile/auth/logout', { body: { success: true } });
    const result = await api.removeWebmailAccount('linus@corvane.test');
    await settle();
    expect(result).toEqual({ success: true, loggedOut: false, activeEmail: 'ada@corvane.test' });
    expect(window.localStorage.getItem(storageKeyFor('acc-linus'))).toBeNull();
    // The senders whose images always show go with the account; the other account keeps its own.
    expect([trustedSenders('acc-linus'), trustedSenders('acc-ada')]).toEqual([[], ['grace@navy.test']]);
    expect(shell.requests.map((r) => [r.url, r.headers.Authorization])).toEqual([
      [`${OTHER_BASE}/api/mobile/auth/logout`, 'Bearer tok-linus'],
    ]);
    expect(watcher.withdrawUnread).toHaveBeenCalledWith('acc-linus');
    expect(watcher.configureWatcher).toHaveBeenCalled();
    expect(watcher.refreshUnreadFromCaches).toHaveBeenCalled();
  });

  it('removing an address that is not listed changes nothing but still reconfigures the watcher', async () => {
    const shell = await signedIn(ADA);
    expect(await api.removeWebmailAccount('nobody@corvane.test')).toEqual({
      success: true,
      loggedOut: false,
      activeEmail: 'ada@corvane.test',
    });
    expect(listAccounts()).toHaveLength(1);
    expect(shell.requests).toHaveLength(0);
    expect(watcher.configureWatcher).toHaveBeenCalled();
  });

  it('removing the last account clears every cache and sends auth-lost', async () => {
    const shell = await signedIn(ADA);
    window.localStorage.setItem(storageKeyFor('acc-old'), '{}');
    shell.route('POST', '/api/mobile/auth/logout', { status: 500, body: '' });
    let lost = 0;
    const onLost = () => (lost += 1);
    window.addEventListener('velmora:auth-lost', onLost);
    const result = await api.removeWebmailAccount('ada@corvane.test');
    window.removeEventListener('velmora:auth-lost', onLost);
    expect(result).toEqual({ success: true, loggedOut: true, activeEmail: null });
    expect(window.localStorage.getItem(storageKeyFor('acc-old'))).toBeNull();
    expect(watcher.clearAllUnread).toHaveBeenCalled();
    expect(lost).toBe(1);
    expect(shell.requests[0]?.url).toBe(`${BASE}/api/mobile/auth/logout`);
  });

  it.each<[string, () => Promise<unknown> | void]>([
    ['removed by the user', () => api.removeWebmailAccount('grace@corvane.test')],
    ['lost in the background', () => sessionLostInBackground('acc-grace')],
    ['signed out with everything else', () => void signOutAll()],
  ])('a mailbox %s while its reads are on their way: nothing of it is written back', async (_what, remove) => {
    const shell = await signedIn(ADA, GRACE);
    shell.route('POST', '/api/mobile/auth/logout', { body: { success: true } });
    const releases = [
      shell.hold('GET', '/api/dedi/folders', { body: folders }),
      shell.hold('GET', '/api/dedi/messages', { body: listPage }),
      shell.hold('GET', '/api/dedi/message/41', { body: message }),
      shell.hold('GET', '/api/dedi/user', { body: { email: 'grace@corvane.test', name: 'Grace' } }),
    ];
    const reads = [api.getFolders(), api.getMessages(), api.getMessage(41), api.getUser()].map((call) =>
      call.then(
        () => 'resolved',
        (e: Error) => e.name,
      ),
    );
    await settle();
    await remove();
    for (const release of releases) release();
    expect(await Promise.all(reads)).toEqual(['AbortError', 'AbortError', 'AbortError', 'AbortError']);
    flushDediCaches();
    expect(window.localStorage.getItem(storageKeyFor('acc-grace'))).toBeNull();
    expect(window.localStorage.getItem(storageKeyFor('acc-ada'))).toBeNull();
    expect(watcher.observeUnread).not.toHaveBeenCalled();
  });

  it('the badge members reach the watcher calls', async () => {
    await signedIn(ADA);
    api.syncDesktopBadge(folders);
    api.requestDesktopPoll();
    expect(watcher.claimUnread).toHaveBeenCalledWith('acc-ada', 7);
    expect(watcher.pollNow).toHaveBeenCalled();
  });
});
