// The system's permission for notifications as four page states, asking for it, showing a
// notification from the page, and opening the desktop's own notification settings.
import { appName } from '../core/config';
import { tk, translate } from '../core/locale';
import { describeError } from '../api/errors';
import { commandNames, invoke, openUrl } from '../shell/bridge';
import { requestAttention } from '../watcher/unread';
import { desktopPlatform } from '../watcher/platform';

export type PermissionState = 'granted' | 'denied' | 'prompt' | 'unknown';

export function permissionStateOf(status: unknown): PermissionState {
  if (status === 'authorized' || status === 'provisional' || status === 'ephemeral') return 'granted';
  if (status === 'denied') return 'denied';
  if (status === 'notDetermined') return 'prompt';
  return 'unknown';
}

export async function readPermission(): Promise<PermissionState> {
  try {
    return permissionStateOf(await invoke(commandNames.notificationAuthStatus));
  } catch {
    return 'unknown';
  }
}

// Asks the system only when it has not decided yet.
export async function askPermission(): Promise<PermissionState> {
  const state = await readPermission();
  if (state === 'granted' || state === 'denied') return state;
  try {
    return permissionStateOf(await invoke(commandNames.requestNotificationAuth));
  } catch {
    return 'unknown';
  }
}

// Extra values travel as texts; empty ones are left out, and so is an empty extra.
export async function showNativeNotification(
  title: string,
  body: string,
  extra?: Readonly<Record<string, unknown>>,
): Promise<void> {
  const texts: Record<string, string> = {};
  for (const [key, value] of Object.entries(extra ?? {})) {
    if (value === null || value === undefined) continue;
    texts[key] = typeof value === 'string' ? value : typeof value === 'object' ? JSON.stringify(value) : String(value);
  }
  const payload = Object.keys(texts).length > 0 ? { title, body, extra: texts } : { title, body };
  await invoke(commandNames.showNativeNotification, { payload });
}

export type NotificationOutcome = { ok: true } | { ok: false; error: string };

export const NOT_ALLOWED_YET = tk('Notifications aren’t allowed yet. Use Allow notifications first.');
const TEST_BODY = tk('Test notification — if you see this, desktop alerts are working.');
const TEST_FAILED = tk('Could not show a notification.');

export async function sendTestNotification(): Promise<NotificationOutcome> {
  if ((await readPermission()) !== 'granted') return { ok: false, error: translate(NOT_ALLOWED_YET) };
  try {
    await showNativeNotification(appName(), translate(TEST_BODY));
  } catch (error) {
    return { ok: false, error: describeError(error, TEST_FAILED) };
  }
  requestAttention();
  return { ok: true };
}

export const SETTINGS_NOT_FOUND = tk(
  'Couldn’t open your desktop’s notification settings. Open the system settings, choose Notifications and allow {app} there.',
);

const SETTINGS_ADDRESSES = {
  windows: ['ms-settings:notifications'],
  macos: [
    'x-apple.systempreferences:com.apple.Notifications-Settings.extension',
    'x-apple.systempreferences:com.apple.preference.notifications',
  ],
} as const;

// Opens the system's notification settings. On Windows and macOS the addresses go to the link
// opener in turn until one is accepted (none accepted: nothing happens). Other desktops have no
// such address: the shell starts the desktop's settings application, and when it finds none the
// failure is a text that says where to look.
export async function openNotificationSettings(): Promise<void> {
  const platform = desktopPlatform();
  if (platform === 'other') {
    try {
      await invoke(commandNames.openNotificationSettings);
    } catch (error) {
      console.error(`velmora: could not open the notification settings: ${String(error)}`);
      throw new Error(translate(SETTINGS_NOT_FOUND));
    }
    return;
  }
  for (const address of SETTINGS_ADDRESSES[platform]) {
    try {
      await openUrl(address);
      return;
    } catch {
      // The next address, if any.
    }
  }
}
