// The user's two notification choices, kept per device: notifications on or off, and which
// mailboxes may notify. Storing either tells the page, so the watcher is reconfigured at once.
import { pageEvents, sendPageEvent } from '../core/pageEvents';
import { readLocal, writeLocal } from '../core/storage';

export const NOTIFICATIONS_ENABLED_KEY = 'velmora.desktop.notifications.enabled';
export const NOTIFICATIONS_ACCOUNTS_KEY = 'velmora.desktop.notifications.accounts';
export const NOTIFICATIONS_ONBOARDED_KEY = 'velmora.desktop.notifications.onboarded';

// Absent means on: a fresh installation notifies until the user says otherwise.
export function desktopNotificationsOn(): boolean {
  const stored = readLocal(NOTIFICATIONS_ENABLED_KEY);
  return stored === null || stored === '1' || stored === 'true';
}

export function setDesktopNotificationsOn(on: boolean): void {
  writeLocal(NOTIFICATIONS_ENABLED_KEY, on ? '1' : '0');
  sendPageEvent(pageEvents.notificationsPref, { enabled: on });
}

export function accountNotificationChoices(): Record<string, boolean> {
  const text = readLocal(NOTIFICATIONS_ACCOUNTS_KEY);
  if (text === null) return {};
  try {
    const value: unknown = JSON.parse(text);
    if (value === null || typeof value !== 'object' || Array.isArray(value)) return {};
    const choices: Record<string, boolean> = {};
    for (const [accountId, on] of Object.entries(value as Record<string, unknown>)) {
      if (typeof on === 'boolean') choices[accountId] = on;
    }
    return choices;
  } catch {
    return {};
  }
}

// A mailbox notifies unless it was turned off.
export function accountNotifies(accountId: string): boolean {
  if (!accountId) return true;
  return accountNotificationChoices()[accountId] !== false;
}

export function setAccountNotifies(accountId: string, on: boolean): void {
  const map = { ...accountNotificationChoices(), [accountId]: on };
  writeLocal(NOTIFICATIONS_ACCOUNTS_KEY, JSON.stringify(map));
  sendPageEvent(pageEvents.notificationsAccountPref, { map });
}

export function isOnboarded(): boolean {
  return readLocal(NOTIFICATIONS_ONBOARDED_KEY) === '1';
}

export function markOnboarded(): void {
  writeLocal(NOTIFICATIONS_ONBOARDED_KEY, '1');
}
