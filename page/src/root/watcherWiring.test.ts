import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { navigation } from '../core/navigation';
import { setAccountNotifies, setDesktopNotificationsOn } from '../watcher/preferences';
import { activeAccountId, listAccounts, removeAccount } from '../session/accounts';
import { loadTokenVault, resetTokenVaultForTests } from '../session/tokenVault';
import { deferred, type FakeShell } from '../shell/fakeShell';
import { ADA, GRACE, LINUS, settle, signedIn } from '../testing/session';
import {
  CHECK_INTERVAL_KEY,
  checkIntervalMinutes,
  resetCheckIntervalForTests,
  setCheckIntervalMinutes,
} from '../watcher/checkInterval';
import { resetUnreadForTests, toldUnreadForTests } from '../watcher/unread';
import { startWatcherWiring, stopWatcherWiring } from './watcherWiring';

const WATCHER_EVENTS = [
  'velmora://folders',
  'velmora://new-dedi',
  'velmora://messages',
  'velmora://message-prefetched',
  'velmora://session-lost',
];

let shell: FakeShell;
let loads: string[];
let pageEvents: { name: string; detail: unknown }[];
const record = (event: Event) => pageEvents.push({ name: event.type, detail: (event as CustomEvent).detail });

const configs = () => shell.commandCalls('watcher_configure').map((c) => c.config as Record<string, unknown>);
const lastConfig = () => configs().at(-1) as Record<string, unknown>;
const listening = () => WATCHER_EVENTS.map((name) => shell.listenerCount(name));

beforeEach(async () => {
  resetUnreadForTests();
  resetCheckIntervalForTests();
  shell = await signedIn(GRACE, LINUS, ADA);
  loads = [];
  pageEvents = [];
  vi.spyOn(navigation, 'load').mockImplementation((path) => loads.push(path));
  for (const name of ['velmora:new-dedi', 'velmora:auth-lost']) window.addEventListener(name, record);
});

afterEach(() => {
  stopWatcherWiring();
  for (const name of ['velmora:new-dedi', 'velmora:auth-lost']) window.removeEventListener(name, record);
  vi.restoreAllMocks();
});

describe('the watcher wiring', () => {
  // A configuration sent before the tokens are read would drop every mailbox, and its badge.
  it('configures the watcher only once the protected store has answered, with every token', async () => {
    resetTokenVaultForTests();
    const release = deferred<void>();
    shell.onCommand('secret_store_get', async (args) => {
      const value = shell.secrets.get(String(args.name)) ?? null;
      await release.promise;
      return value;
    });
    const loading = loadTokenVault();
    startWatcherWiring();
    await settle();
    expect(configs()).toEqual([]);

    release.resolve();
    await loading;
    await settle();
    expect(configs()).toHaveLength(1);
    expect((lastConfig().accounts as { token: string }[]).map((a) => a.token)).toEqual([
      GRACE.token,
      LINUS.token,
      ADA.token,
    ]);
  });

  it('sends the whole configuration on start and an empty one on stop, and subscribes once per start', async () => {
    setAccountNotifies('acc-linus', false);
    startWatcherWiring();
    startWatcherWiring();
    await settle();
    expect(listening()).toEqual([1, 1, 1, 1, 1]);
    expect(configs()).toHaveLength(1);
    expect(lastConfig()).toEqual({
      baseUrl: expect.any(String),
      enabled: true,
      intervalSecs: 180,
      accounts: [
        {
          accountId: 'acc-grace',
          email: GRACE.email,
          token: GRACE.token,
          baseUrl: 'https://mail.example.test',
          notify: true,
        },
        {
          accountId: 'acc-linus',
          email: LINUS.email,
          token: LINUS.token,
          baseUrl: 'https://north.example.test',
          notify: false,
        },
        {
          accountId: 'acc-ada',
          email: ADA.email,
          token: ADA.token,
          baseUrl: 'https://mail.example.test',
          notify: true,
        },
      ],
      labels: { newMessage: 'New message', noSubject: '(no subject)', summary: '{count} new messages' },
    });

    stopWatcherWiring();
    await settle();
    expect(listening()).toEqual([0, 0, 0, 0, 0]);
    expect(lastConfig()).toMatchObject({ enabled: false, accounts: [] });

    startWatcherWiring();
    await settle();
    expect(listening()).toEqual([1, 1, 1, 1, 1]);
    expect((lastConfig().accounts as unknown[]).length).toBe(3);
  });

  it('reconfigures when a mailbox is turned off or the interval changes, and polls on focus, only while on', async () => {
    startWatcherWiring();
    setAccountNotifies('acc-ada', false);
    const ada = (lastConfig().accounts as { accountId: string; notify: boolean }[]).find(
      (a) => a.accountId === 'acc-ada',
    );
    await settle();
    expect(ada?.notify).toBe(false);
    setCheckIntervalMinutes(10);
    await settle();
    expect(lastConfig().intervalSecs).toBe(600);
    window.dispatchEvent(new Event('focus'));
    await settle();
    expect(shell.commandCalls('watcher_poll_now')).toHaveLength(1);

    stopWatcherWiring();
    const before = configs().length;
    setCheckIntervalMinutes(5);
    window.dispatchEvent(new Event('focus'));
    await settle();
    expect(configs()).toHaveLength(before);
    expect(shell.commandCalls('watcher_poll_now')).toHaveLength(1);
  });

  it('sends notifications as enabled only while the switch is on', async () => {
    setDesktopNotificationsOn(false);
    startWatcherWiring();
    await settle();
    expect(lastConfig()).toMatchObject({ enabled: false });
    expect((lastConfig().accounts as unknown[]).length).toBe(3);
  });

  it.each([
    ['45', 30, 1800],
    ['0.4', 1, 60],
    ['abc', 3, 180],
    [null, 3, 180],
  ])('an interval stored as %s reads %i and reaches the watcher as %i seconds', async (stored, minutes, secs) => {
    if (stored !== null) window.localStorage.setItem(CHECK_INTERVAL_KEY, stored);
    expect(checkIntervalMinutes()).toBe(minutes);
    startWatcherWiring();
    await settle();
    expect(lastConfig().intervalSecs).toBe(secs);
  });
});

describe("the watcher's events", () => {
  it('new mail reaches the mail view and asks for attention', async () => {
    startWatcherWiring();
    shell.emit('velmora://new-dedi', { accountId: 'acc-grace', email: GRACE.email, folder: 'INBOX', count: 2 });
    shell.emit('velmora://new-dedi', { accountId: 'acc-grace' });
    await settle();
    expect(pageEvents).toEqual([
      { name: 'velmora:new-dedi', detail: { accountId: 'acc-grace', email: GRACE.email, folder: 'INBOX', count: 2 } },
      { name: 'velmora:new-dedi', detail: { accountId: 'acc-grace', email: '', folder: 'INBOX', count: 0 } },
    ]);
    expect(shell.commandCalls('plugin:window|request_user_attention')).toEqual([
      { label: 'main', value: 'informational' },
      { label: 'main', value: 'informational' },
    ]);
  });

  it('a lost session of the active mailbox of several removes it and loads the inbox of the next', async () => {
    startWatcherWiring();
    shell.emit('velmora://folders', {
      accountId: 'acc-ada',
      folders: [{ name: 'INBOX', role: 'inbox', unreadCount: 4 }],
    });
    shell.emit('velmora://session-lost', { accountId: 'acc-ada' });
    await settle();
    expect(listAccounts().map((a) => a.accountId)).toEqual(['acc-grace', 'acc-linus']);
    expect(activeAccountId()).toBe('acc-grace');
    expect(loads).toEqual(['/inbox']);
    expect(toldUnreadForTests().has('acc-ada')).toBe(false);
    expect(shell.commandCalls('watcher_clear_unread')).toEqual([{ accountId: 'acc-ada' }]);
    expect((lastConfig().accounts as { accountId: string }[]).map((a) => a.accountId)).toEqual([
      'acc-grace',
      'acc-linus',
    ]);
  });

  it('the last lost session signs out', async () => {
    removeAccount('acc-grace');
    removeAccount('acc-linus');
    startWatcherWiring();
    shell.emit('velmora://session-lost', { accountId: 'acc-ada' });
    await settle();
    expect(listAccounts()).toEqual([]);
    expect(pageEvents).toEqual([{ name: 'velmora:auth-lost', detail: undefined }]);
  });

  it('events for a mailbox removed meanwhile, or after the wiring went off, change nothing', async () => {
    startWatcherWiring();
    removeAccount('acc-grace');
    shell.emit('velmora://new-dedi', { accountId: 'acc-grace', count: 1 });
    shell.emit('velmora://session-lost', { accountId: 'acc-grace' });
    shell.emit('velmora://session-lost', { accountId: '' });
    stopWatcherWiring();
    shell.emit('velmora://session-lost', { accountId: 'acc-ada' });
    shell.emit('velmora://folders', { accountId: 'acc-ada', folders: [{ name: 'INBOX', unreadCount: 4 }] });
    await settle();
    expect(pageEvents).toEqual([]);
    expect(loads).toEqual([]);
    expect(listAccounts().map((a) => a.accountId)).toEqual(['acc-linus', 'acc-ada']);
    expect(toldUnreadForTests().size).toBe(0);
    expect(shell.commandCalls('plugin:window|request_user_attention')).toEqual([]);
  });
});
