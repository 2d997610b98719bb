// Which desktop the page runs on, for the few texts and drawings that differ: the task-bar overlay
// icon exists only on Windows, the dock badge is native on macOS, and the notification settings
// open differently on each.
export type DesktopPlatform = 'windows' | 'macos' | 'other';

export function desktopPlatform(): DesktopPlatform {
  const platform = (window.navigator.platform ?? '').toLowerCase();
  const agent = window.navigator.userAgent ?? '';
  if (platform.includes('win') || agent.includes('Windows')) return 'windows';
  if (platform.includes('mac') || agent.includes('Mac OS') || agent.includes('Macintosh')) return 'macos';
  return 'other';
}
