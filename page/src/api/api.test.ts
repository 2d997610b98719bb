import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Folder, Label, Message, Signature } from '../../../types/dedi';
import { navigation } from '../core/navigation';
import { setThemePreference } from '../core/theme';
import { ADA, GRACE, LINUS, OTHER_BASE, BASE, fixture, settle, signedIn } from '../testing/session';
import { activateAccount, activeAccountId, listAccounts } from '../session/accounts';
import { sessionLostInBackground } from '../root/sessionLoss';
import { signOutAll } from '../login/signIn';
import * as watcher from '../watcher/unread';
import { api, installThemeMirror, query } from './api';
import { trustSender, trustedSenders } from '../reading/remoteContent';
import {
  bodyKey,
  cachedFolders,
  flushDediCaches,
  listKey,
  peekRecord,
  saveFolders,
  saveLabels,
  saveList,
  saveMessageBody,
  saveSignatures,
  saveUser,
  storageKeyFor,
} from './cache';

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
const sig = (id: number, body: string, isDefault = false): Signature => ({ id, name: `S${id}`, body, isDefault });

beforeEach(() => {
  vi.clearAllMocks();
  vi.spyOn(navigation, 'load').mockImplementation(() => {});
});

afterEach(() => vi.restoreAllMocks());

describe('request builders', () => {
  it('encode texts and put numbers in as they are', () => {
    expect(
      query([
        ['q', 'a&b c/ü'],
        ['page', 2],
        ['filter', null],
      ]),
    ).toBe('?q=a%26b%20c%2F%C3%BC&page=2');
    expect(query([['q', undefined]])).toBe('');
  });
});

describe('reading mail into the cache', () => {
  it('caches the folder tree and reports the inbox count for the account', async () => {
    const shell = await signedIn(ADA);
    shell.route('GET', '/api/dedi/folders', { body: folders });
    expect(await api.getFolders()).toEqual(folders);
    expect(cachedFolders()).toEqual(folders);
    expect(watcher.observeUnread).toHaveBeenCalledWith('acc-ada', 7);
  });

  it.each([
    ['page 1 of the inbox', ['INBOX', 1, ''], '?folder=INBOX&page=1', listKey('INBOX', 'all')],
    [
      'page 1 of unread mail in a nested folder',
      ['Projects/Launch', 1, 'unread'],
      '?folder=Projects%2FLaunch&page=1&filter=unread',
      listKey('Projects/Launch', 'unread'),
    ],
    ['page 2, which this layer does not cache', ['INBOX', 2, ''], '?folder=INBOX&page=2', null],
  ])('lists %s', async (_what, args, expectedQuery, cachedUnder) => {
    const shell = await signedIn(ADA);
    shell.route('GET', '/api/dedi/messages', { body: listPage });
    await api.getMessages(...(args as [string, number, string]));
    expect(new URL(shell.requests[0]?.url ?? '').search).toBe(expectedQuery);
    expect(Object.keys(peekRecord()?.lists ?? {})).toEqual(cachedUnder ? [cachedUnder] : []);
  });

  it('caches an opened message, but never one the service could not read', async () => {
    const shell = await signedIn(ADA);
    shell.route('GET', '/api/dedi/message/41', { body: message });
    shell.route('GET', '/api/dedi/message/42', { body: { error: 'Message could not be read' } });
    await api.getMessage(41);
    expect(await api.getMessage(42)).toEqual({ error: 'Message could not be read' });
    expect(Object.keys(peekRecord()?.bodies ?? {})).toEqual([bodyKey('INBOX', 41)]);
    expect(new URL(shell.requests[0]?.url ?? '').search).toBe('?folder=INBOX&safe=1');
  });

  it('caches a message found by uuid under the folder it reports', async () => {
    const shell = await signedIn(ADA);
    shell.route('GET', `/api/dedi/message/uuid/${message.uuid}`, { body: { ...message, folder: 'Archive', uid: 9 } });
    await api.getMessageByUuid(message.uuid, 'INBOX');
    expect(Object.keys(peekRecord()?.bodies ?? {})).toEqual([bodyKey('Archive', 9)]);
    expect(new URL(shell.requests[0]?.url ?? '').search).toBe('?safe=1&folder=INBOX');
  });

  it('a switch of account while a list request is in flight drops its answer', async () => {
    const shell = await signedIn(GRACE, ADA);
    const release = shell.hold('GET', '/api/dedi/messages', { body: listPage });
    const pending = api.getMessages().then(
      () => 'resolved',
      (e: Error) => e.name,
    );
    await settle();
    expect(api.switchWebmailAccountLocal(' Grace@corvane.test ')).toBe(true);
    release();
    expect(await pending).toBe('AbortError');
    expect(activeAccountId()).toBe('acc-grace');
    expect(peekRecord('acc-ada')?.lists).toEqual({});
    expect(peekRecord('acc-grace')?.lists).toEqual({});
  });

  it('a slow answer for the previous account caches into that account, not the new one', async () => {
    const shell = await signedIn(GRACE, ADA);
    const release = shell.hold('GET', '/api/dedi/folders', { body: folders });
    const pending = api.getFolders();
    await settle();
    activateAccount('acc-grace');
    release();
    await pending;
    expect(cachedFolders('acc-ada')).toEqual(folders);
    expect(cachedFolders('acc-grace')).toBeNull();
  });

  it('a failed call changes nothing in the cache', async () => {
    const shell = await signedIn(ADA);
    saveFolders(folders);
    shell.route('GET', '/api/dedi/folders', { status: 500, body: { error: 'down' } });
    await expect(api.getFolders()).rejects.toThrow('Request failed: down');
    expect(cachedFolders()).toEqual(folders);
  });
});

describe('changing mail', () => {
  it.each([
    ['moving', () => api.moveMessages('INBOX', [41], 'Archive'), ['Sent'], ['INBOX', 'Archive']],
    ['deleting', () => api.deleteMessages('INBOX', [41]), ['Sent', 'Archive'], ['INBOX']],
    ['marking spam', () => api.markSpam('INBOX', [41]), ['Sent', 'Archive'], ['INBOX']],
  ])('%s invalidates the lists it made stale and drops the bodies', async (_what, call, kept, _dropped) => {
    const shell = await signedIn(ADA);
    for (const folder of ['INBOX', 'Sent', 'Archive']) saveList(folder, 'all', listPage);
    saveList('INBOX', 'unread', listPage);
    saveMessageBody('INBOX', 41, message);
    shell.route('POST', '/api/dedi/action/move', { body: { success: true } });
    shell.route('POST', '/api/dedi/action/delete', { body: { success: true } });
    shell.route('POST', '/api/dedi/action/spam', { body: { success: true } });
    await call();
    expect(Object.keys(peekRecord()?.lists ?? {})).toEqual(kept.map((f) => listKey(f, 'all')));
    expect(peekRecord()?.bodies).toEqual({});
  });

  it('starring invalidates the favourites list and sends the flag lists', async () => {
    const shell = await signedIn(ADA);
    saveList('__favorites', 'all', listPage);
    saveList('INBOX', 'all', listPage);
    shell.route('POST', '/api/dedi/action/flag', { body: { success: true } });
    await api.flagMessages('INBOX', [41], ['\\Flagged']);
    expect(JSON.parse(shell.requests[0]?.body?.text ?? '{}')).toEqual({
      folder: 'INBOX',
      uids: [41],
      add_flags: ['\\Flagged'],
      remove_flags: [],
    });
    expect(Object.keys(peekRecord()?.lists ?? {})).toEqual([listKey('INBOX', 'all')]);
  });
});

describe('user, preferences and signatures', () => {
  it('caches the user, its signature and its default ids (missing = none)', async () => {
    const shell = await signedIn(ADA);
    saveSignatures([]);
    shell.route('GET', '/api/dedi/user', {
      body: { email: 'ada@corvane.test', name: 'Ada', signature: 'Sig', defaultInternalSignatureId: 7 },
    });
    await api.getUser();
    expect(peekRecord()).toMatchObject({ profileSignature: 'Sig', defaultInternalId: 7, defaultExternalId: null });
    expect(peekRecord()?.user?.name).toBe('Ada');
  });

  it('lays a profile update over the cached user and advances the signature generation', async () => {
    const shell = await signedIn(ADA);
    saveUser({ email: 'ada@corvane.test', name: 'Ada', signature: 'Old', photo: 'p' });
    shell.route('POST', '/api/dedi/user/profile', { body: { success: true } });
    await api.updateProfile({ signature: 'New' });
    expect(JSON.parse(shell.requests[0]?.body?.text ?? '{}')).toEqual({ signature: 'New' });
    expect(peekRecord()?.user).toMatchObject({ name: 'Ada', signature: 'New', photo: 'p' });
    expect(peekRecord()?.profileSignature).toBe('New');
  });

  it.each([
    ["the answer's value", { defaultExternalSignatureId: 4 }, { defaultExternalSignatureId: 9 }, 9],
    ['the sent value when the answer has none', { defaultExternalSignatureId: 4 }, {}, 4],
    ['none for a value that is not an id', { defaultExternalSignatureId: null }, {}, null],
  ])('a changed default signature caches %s', async (_what, changes, answer, expected) => {
    const shell = await signedIn(ADA);
    shell.route('POST', '/api/dedi/preferences', { body: answer });
    await api.updatePreferences(changes);
    expect(peekRecord()?.defaultExternalId).toBe(expected);
    expect(peekRecord()?.preferences).toMatchObject(changes);
  });

  it('two refreshes in a row make one pair of requests', async () => {
    const shell = await signedIn(ADA);
    shell.route('GET', '/api/dedi/signatures', { body: [sig(1, 'One')] });
    shell.route('GET', '/api/dedi/user', { body: { email: 'ada@corvane.test', signature: 'P' } });
    const [a, b] = await Promise.all([api.refreshSignatures(), api.refreshSignatures()]);
    expect(a).toEqual([sig(1, 'One')]);
    expect(b).toBe(a);
    expect(shell.requests.map((r) => r.path).sort()).toEqual(['/api/dedi/signatures', '/api/dedi/user']);
    expect(peekRecord()?.profileSignature).toBe('P');
  });

  it('a signature created while a refresh is in flight is still there afterwards', async () => {
    const shell = await signedIn(ADA);
    saveSignatures([sig(1, 'One')]);
    const release = shell.hold('GET', '/api/dedi/signatures', { body: [sig(1, 'One')] });
    shell.route('GET', '/api/dedi/user', { status: 500, body: { error: 'down' } });
    shell.route('POST', '/api/dedi/signatures', { body: sig(2, 'Two', true) });
    const refresh = api.refreshSignatures();
    await settle();
    await api.createSignature({ name: 'S2', body: 'Two', isDefault: true });
    release();
    expect(await refresh).toEqual([sig(1, 'One', false), sig(2, 'Two', true)]);
    expect(peekRecord()?.signatures).toEqual([sig(1, 'One', false), sig(2, 'Two', true)]);
  });

  it('a refresh answered with no list after saving a signature keeps the list, the new one with it', async () => {
    const shell = await signedIn(ADA);
    saveSignatures([sig(1, 'One')]);
    shell.route('POST', '/api/dedi/signatures', { body: sig(2, 'Two') });
    shell.route('GET', '/api/dedi/signatures', { body: { signatures: 'later' } });
    shell.route('GET', '/api/dedi/user', { body: { email: 'ada@corvane.test', signature: 'P' } });
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await api.createSignature({ name: 'Two', body: 'Two', isDefault: false });
    expect(await api.refreshSignatures()).toEqual([sig(1, 'One'), sig(2, 'Two')]);
    expect(peekRecord()?.signatures).toEqual([sig(1, 'One'), sig(2, 'Two')]);
    expect(peekRecord()?.profileSignature).toBe('P');
    expect(error).toHaveBeenCalledWith('velmora: the signatures answer is not a list; the cached signatures stay');
  });

  it('a failing user request counts as no user in a refresh', async () => {
    const shell = await signedIn(ADA);
    shell.route('GET', '/api/dedi/signatures', { body: { not: 'a list' } });
    shell.route('GET', '/api/dedi/user', { status: 500, body: { error: 'down' } });
    expect(await api.refreshSignatures()).toEqual([]);
  });

  it('refreshing labels drops the data of labels that are gone', async () => {
    const shell = await signedIn(ADA);
    saveLabels([{ id: 3, name: 'Work', color: '#f00' }] as Label[]);
    saveList('__label_3', 'all', listPage);
    shell.route('GET', '/api/dedi/labels', { body: [] });
    await api.getLabels();
    expect(peekRecord()?.lists).toEqual({});
  });

  it('mirrors the theme to the signed-in mailbox only', async () => {
    installThemeMirror();
    const shell = await signedIn();
    setThemePreference('dark');
    await settle();
    expect(shell.requests).toHaveLength(0);

    const signedInShell = await signedIn(ADA);
    signedInShell.route('POST', '/api/dedi/preferences', { body: { theme: 'light' } });
    setThemePreference('light');
    await settle();
    expect(signedInShell.requests.map((r) => r.body?.text)).toEqual(['{"theme":"light"}']);
  });
});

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
