import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { appName } from '../core/config';
import { navigation } from '../core/navigation';
import type { FakeShell } from '../shell/fakeShell';
import { ADA, GRACE, settle, signedIn } from '../testing/session';
import { listenNotificationClicks } from './clicks';
import {
  askPermission,
  openNotificationSettings,
  permissionStateOf,
  sendTestNotification,
  showNativeNotification,
} from './permission';
import {
  NOTIFICATIONS_ACCOUNTS_KEY,
  NOTIFICATIONS_ENABLED_KEY,
  accountNotifies,
  desktopNotificationsOn,
  setAccountNotifies,
  setDesktopNotificationsOn,
} from '../watcher/preferences';

let shell: FakeShell;
let events: { name: string; detail: unknown }[];
const record = (event: Event) => events.push({ name: event.type, detail: (event as CustomEvent).detail });
const EVENTS = ['velmora:notifications-pref', 'velmora:notifications-account-pref', 'velmora:open-dedi'];

beforeEach(async () => {
  shell = await signedIn(GRACE, ADA);
  events = [];
  for (const name of EVENTS) window.addEventListener(name, record);
});

afterEach(() => {
  for (const name of EVENTS) window.removeEventListener(name, record);
  vi.restoreAllMocks();
});

describe('the notification choices', () => {
  it.each([
    [null, true],
    ['1', true],
    ['true', true],
    ['0', false],
    ['yes', false],
  ])('the switch stored as %s reads %s', (stored, on) => {
    if (stored !== null) window.localStorage.setItem(NOTIFICATIONS_ENABLED_KEY, stored);
    expect(desktopNotificationsOn()).toBe(on);
  });

  it.each([
    ['not JSON', '{acc-ada: false'],
    ['a list', '[false]'],
    ['null', 'null'],
  ])('per-account choices that are %s read as none: every mailbox notifies', (_what, stored) => {
    window.localStorage.setItem(NOTIFICATIONS_ACCOUNTS_KEY, stored);
    expect(accountNotifies('acc-ada')).toBe(true);
  });

  it('storing sends the page events the watcher wiring listens to', () => {
    setDesktopNotificationsOn(false);
    setAccountNotifies('acc-ada', false);
    setAccountNotifies('acc-grace', true);
    expect(accountNotifies('acc-ada')).toBe(false);
    expect(accountNotifies('')).toBe(true);
    expect(window.localStorage.getItem(NOTIFICATIONS_ENABLED_KEY)).toBe('0');
    expect(events).toEqual([
      { name: 'velmora:notifications-pref', detail: { enabled: false } },
      { name: 'velmora:notifications-account-pref', detail: { map: { 'acc-ada': false } } },
      { name: 'velmora:notifications-account-pref', detail: { map: { 'acc-ada': false, 'acc-grace': true } } },
    ]);
  });
});

describe('the permission', () => {
  it.each([
    ['authorized', 'granted'],
    ['provisional', 'granted'],
    ['ephemeral', 'granted'],
    ['denied', 'denied'],
    ['notDetermined', 'prompt'],
    ['unavailable', 'unknown'],
    [42, 'unknown'],
  ])('%s is %s', (status, state) => {
    expect(permissionStateOf(status)).toBe(state);
  });

  it('asks the system only when it has not decided, and a failed command is unknown', async () => {
    shell.onCommand('notification_auth_status', () => 'notDetermined');
    shell.onCommand('request_notification_auth', () => 'denied');
    expect(await askPermission()).toBe('denied');
    shell.onCommand('notification_auth_status', () => 'authorized');
    expect(await askPermission()).toBe('granted');
    shell.onCommand('notification_auth_status', () => {
      throw 'no bus';
    });
    shell.onCommand('request_notification_auth', () => {
      throw 'no bus';
    });
    expect(await askPermission()).toBe('unknown');
    expect(shell.commandCalls('request_notification_auth')).toHaveLength(2);
  });

  it('a native notification sends its extra values as texts and leaves out an empty extra', async () => {
    shell.onCommand('show_native_notification', () => null);
    await showNativeNotification('T', 'B', { uid: 17, uuid: 'u', gone: null, skipped: undefined });
    await showNativeNotification('T', 'B', { gone: null });
    expect(shell.commandCalls('show_native_notification')).toEqual([
      { payload: { title: 'T', body: 'B', extra: { uid: '17', uuid: 'u' } } },
      { payload: { title: 'T', body: 'B' } },
    ]);
  });

  it('the test notification needs the permission, asks for attention once shown, and passes a failure on', async () => {
    shell.onCommand('notification_auth_status', () => 'notDetermined');
    expect(await sendTestNotification()).toEqual({
      ok: false,
      error: 'Notifications aren’t allowed yet. Use Allow notifications first.',
    });
    shell.onCommand('notification_auth_status', () => 'authorized');
    shell.onCommand('show_native_notification', () => null);
    expect(await sendTestNotification()).toEqual({ ok: true });
    expect(shell.commandCalls('show_native_notification')[0]).toEqual({
      payload: { title: expect.any(String), body: 'Test notification — if you see this, desktop alerts are working.' },
    });
    expect(shell.commandCalls('plugin:window|request_user_attention')).toHaveLength(1);
    shell.onCommand('show_native_notification', () => {
      throw 'Timed out delivering notification';
    });
    expect(await sendTestNotification()).toEqual({ ok: false, error: 'Timed out delivering notification' });
  });

  it("on Linux opens the desktop's settings application, or says where to find the settings", async () => {
    vi.spyOn(window.navigator, 'platform', 'get').mockReturnValue('Linux x86_64');
    vi.spyOn(console, 'error').mockImplementation(() => {});
    shell.onCommand('open_notification_settings', () => null);
    await expect(openNotificationSettings()).resolves.toBeUndefined();
    shell.onCommand('open_notification_settings', () => {
      throw 'no notification settings application was found (looked for gnome-control-center, systemsettings)';
    });
    await expect(openNotificationSettings()).rejects.toThrow(
      `Couldn’t open your desktop’s notification settings. Open the system settings, choose Notifications and allow ${appName()} there.`,
    );
    expect(shell.commandCalls('plugin:opener|open_url')).toEqual([]);
  });

  it('on macOS hands the two addresses to the opener in turn until one is accepted', async () => {
    vi.spyOn(window.navigator, 'platform', 'get').mockReturnValue('MacIntel');
    let accepted = 0;
    shell.onCommand('plugin:opener|open_url', () => {
      if (accepted++ === 0) throw 'no handler';
      return null;
    });
    await openNotificationSettings();
    expect(shell.commandCalls('plugin:opener|open_url').map((c) => c.url)).toEqual([
      'x-apple.systempreferences:com.apple.Notifications-Settings.extension',
      'x-apple.systempreferences:com.apple.preference.notifications',
    ]);
  });
});

describe('notification clicks', () => {
  it.each([
    [
      'uid as text',
      { accountId: 'acc-ada', folder: 'INBOX', uid: '17' },
      [{ folder: 'INBOX', uid: 17, accountId: 'acc-ada' }],
    ],
    ['uid that is no number', { accountId: 'acc-ada', uid: 'abc' }, []],
    ['no account', { folder: 'INBOX', uid: '17' }, []],
  ])('from the bridge, %s', async (_what, payload, opened) => {
    vi.spyOn(navigation, 'load').mockImplementation(() => {});
    const stop = listenNotificationClicks();
    shell.emit('velmora://notification-click', payload);
    await settle();
    stop();
    shell.emit('velmora://notification-click', payload);
    await settle();
    expect(events.filter((e) => e.name === 'velmora:open-dedi').map((e) => e.detail)).toEqual(opened);
    const forward = shell.commandCalls('plugin:window|show').length;
    expect(forward).toBe('accountId' in payload ? 1 : 0);
  });

  it('from the shell notification package, its extra is read the same way', async () => {
    const stop = listenNotificationClicks();
    shell.emit('actionPerformed', { id: 1, extra: { accountId: 'acc-ada', folder: 'INBOX', uid: '17' } });
    shell.emit('actionPerformed', { id: 2 });
    await settle();
    stop();
    expect(events.filter((e) => e.name === 'velmora:open-dedi').map((e) => e.detail)).toEqual([
      { folder: 'INBOX', uid: 17, accountId: 'acc-ada' },
    ]);
    expect(shell.listenerCount('actionPerformed')).toBe(0);
  });
});
