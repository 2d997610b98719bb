import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { appName } from '../core/config';
import type { FakeShell } from '../shell/fakeShell';
import { ADA, GRACE, settle, signedIn } from '../testing/session';
import { DesktopNotificationsCard } from './DesktopNotificationsCard';
import { NotificationPrompt } from './NotificationPrompt';
import { NotificationsCardHost } from './NotificationsCardHost';
import {
  NOTIFICATIONS_ACCOUNTS_KEY,
  NOTIFICATIONS_ENABLED_KEY,
  NOTIFICATIONS_ONBOARDED_KEY,
  setDesktopNotificationsOn,
} from '../watcher/preferences';

let shell: FakeShell;
let status: string;

beforeEach(async () => {
  shell = await signedIn(GRACE, ADA);
  status = 'authorized';
  shell.onCommand('notification_auth_status', () => status);
  shell.onCommand('show_native_notification', () => null);
  vi.spyOn(window.navigator, 'platform', 'get').mockReturnValue('Linux x86_64');
});

afterEach(() => {
  vi.restoreAllMocks();
  window.history.replaceState(null, '', '/');
});

const mainSwitch = () => screen.getByRole('switch', { name: /Notify about new mail/ });
const stored = (key: string) => window.localStorage.getItem(key);

async function show(ui: React.ReactElement) {
  render(ui);
  await act(settle);
}

describe('the desktop notifications card', () => {
  it('turning on while the system has not decided asks once; a refusal leaves it off with the note', async () => {
    status = 'notDetermined';
    setDesktopNotificationsOn(false);
    shell.onCommand('request_notification_auth', () => {
      status = 'denied';
      return 'denied';
    });
    await show(<DesktopNotificationsCard />);
    fireEvent.click(mainSwitch());
    await act(settle);
    expect(shell.commandCalls('request_notification_auth')).toHaveLength(1);
    expect(screen.getByRole('alert').textContent).toBe(
      `Permission was previously denied. Click “Open notification settings” to allow ${appName()}, then turn this back on.`,
    );
    expect((mainSwitch() as HTMLInputElement).checked).toBe(false);
    expect(stored(NOTIFICATIONS_ENABLED_KEY)).toBe('0');
    expect(screen.getByRole('button', { name: 'Open notification settings' })).toBeTruthy();
  });

  it('the test button with permission but the switch off sends the test and turns the switch on', async () => {
    setDesktopNotificationsOn(false);
    await show(<DesktopNotificationsCard />);
    expect((mainSwitch() as HTMLInputElement).checked).toBe(false);
    fireEvent.click(screen.getByRole('button', { name: 'Send test notification' }));
    await act(settle);
    expect(shell.commandCalls('show_native_notification')).toHaveLength(1);
    expect(screen.getByRole('status').textContent).toBe('Test sent. You should see a banner shortly.');
    expect((mainSwitch() as HTMLInputElement).checked).toBe(true);
    expect(stored(NOTIFICATIONS_ENABLED_KEY)).toBe('1');
  });

  it('one switch per mailbox; turning one off stores it and tells the page', async () => {
    const told: unknown[] = [];
    const onPref = (event: Event) => told.push((event as CustomEvent).detail);
    window.addEventListener('velmora:notifications-account-pref', onPref);
    await show(<DesktopNotificationsCard />);
    const ada = screen.getByRole('switch', { name: /^Ada/ });
    expect(screen.getByRole('switch', { name: /grace@corvane.test/ })).toBeTruthy();
    fireEvent.click(ada);
    await act(settle);
    window.removeEventListener('velmora:notifications-account-pref', onPref);
    expect((ada as HTMLInputElement).checked).toBe(false);
    expect(JSON.parse(stored(NOTIFICATIONS_ACCOUNTS_KEY) ?? '{}')).toEqual({ 'acc-ada': false });
    expect(told).toEqual([{ map: { 'acc-ada': false } }]);
  });

  it('when the desktop has no settings application, the button says where to find the settings', async () => {
    status = 'denied';
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await show(<DesktopNotificationsCard />);
    fireEvent.click(screen.getByRole('button', { name: 'Open notification settings' }));
    await act(settle);
    expect(shell.commandCalls('open_notification_settings')).toHaveLength(1);
    expect(screen.getByRole('alert').textContent).toMatch(
      /^Couldn’t open your desktop’s notification settings\. Open the system settings, choose Notifications and allow .+ there\.$/,
    );
  });
});

describe('the card host', () => {
  it('shows the card in the Advanced column only, again with a fresh read on return, and only once', async () => {
    const column = document.createElement('div');
    column.className = 'settings-col';
    document.body.append(column);
    window.history.replaceState(null, '', '/settings/profile');
    const { pushState, replaceState } = window.history;
    const { unmount } = render(
      <>
        <NotificationsCardHost />
        <NotificationsCardHost />
      </>,
    );
    await act(settle);
    expect(document.querySelector('[data-desktop-notifications]')).toBeNull();

    act(() => window.history.pushState(null, '', '/settings/advanced'));
    await act(settle);
    expect(column.querySelectorAll('[data-desktop-notifications]')).toHaveLength(1);
    const reads = shell.commandCalls('notification_auth_status').length;

    act(() => window.history.pushState(null, '', '/settings/security'));
    await act(settle);
    expect(document.querySelector('[data-desktop-notifications]')).toBeNull();

    act(() => window.history.replaceState(null, '', '/settings/advanced/'));
    await act(settle);
    expect(column.querySelectorAll('[data-desktop-notifications]')).toHaveLength(1);
    expect(shell.commandCalls('notification_auth_status').length).toBe(reads + 1);
    unmount();
    expect([window.history.pushState, window.history.replaceState]).toEqual([pushState, replaceState]);
    column.remove();
  });
});

describe('the first-run prompt', () => {
  it('allowing stores the switch on, marks it dealt with and sends a welcome', async () => {
    status = 'notDetermined';
    shell.onCommand('request_notification_auth', () => 'authorized');
    await show(<NotificationPrompt active />);
    expect(screen.getByRole('dialog', { name: 'Allow notifications?' })).toBeTruthy();
    expect(screen.getByText('You can change this later in Settings → Advanced.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Allow notifications' }));
    await act(settle);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(stored(NOTIFICATIONS_ENABLED_KEY)).toBe('1');
    expect(stored(NOTIFICATIONS_ONBOARDED_KEY)).toBe('1');
    expect(shell.commandCalls('show_native_notification')).toEqual([
      { payload: { title: expect.any(String), body: 'Notifications are on. You’ll hear about new mail here.' } },
    ]);
  });

  it.each([
    ['the system already refused', 'denied', false],
    ['"Not now"', 'notDetermined', true],
  ])('%s: the switch goes off, for good', async (_what, permission, asked) => {
    status = permission;
    await show(<NotificationPrompt active />);
    if (asked) fireEvent.click(screen.getByRole('button', { name: 'Not now' }));
    await act(settle);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(stored(NOTIFICATIONS_ENABLED_KEY)).toBe('0');
    expect(stored(NOTIFICATIONS_ONBOARDED_KEY)).toBe('1');
    expect(shell.commandCalls('request_notification_auth')).toEqual([]);
  });

  it('is not shown once dealt with, and closes when it becomes inactive', async () => {
    status = 'unknown';
    const { rerender } = render(<NotificationPrompt active />);
    await act(settle);
    expect(screen.getByText('We’ll ask your system for permission.')).toBeTruthy();
    rerender(<NotificationPrompt active={false} />);
    await act(settle);
    expect(screen.queryByRole('dialog')).toBeNull();
    window.localStorage.setItem(NOTIFICATIONS_ONBOARDED_KEY, '1');
    rerender(<NotificationPrompt active />);
    await act(settle);
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
