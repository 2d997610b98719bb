// The page's own window events (names are exact; listeners live in the root and the controller).
export const pageEvents = {
  openAbout: 'velmora:open-about',
  openHelp: 'velmora:open-help',
  openSettings: 'velmora:open-settings',
  logout: 'velmora:logout',
  authLost: 'velmora:auth-lost',
  openDedi: 'velmora:open-dedi',
  newDedi: 'velmora:new-dedi',
  accountsUpdated: 'velmora:accounts-updated',
  checkInterval: 'velmora:check-interval',
  notificationsPref: 'velmora:notifications-pref',
  notificationsAccountPref: 'velmora:notifications-account-pref',
  // From the shell's page script, just before the program ends: what is held for later is written now.
  quitting: 'velmora:quitting',
  // From the shell's page script, on the element under a drop: files it left out, by name and size.
  dropRefused: 'velmora:drop-refused',
} as const;

export type PageEventName = (typeof pageEvents)[keyof typeof pageEvents];

export function sendPageEvent(name: PageEventName, detail?: unknown): void {
  window.dispatchEvent(detail === undefined ? new Event(name) : new CustomEvent(name, { detail }));
}
