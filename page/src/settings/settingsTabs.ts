// The settings tabs in display order: the address key, the navigation label and icon, and the
// head's title and description. Texts are translation keys, translated where they are shown.
import { tk } from '../core/locale';
import type { SettingsTab } from '../core/routes';

export interface SettingsTabInfo {
  key: SettingsTab;
  label: string;
  icon: string;
  title: string;
  description: string;
}

export const settingsTabs: readonly SettingsTabInfo[] = [
  {
    key: 'profile',
    label: tk('Profile'),
    icon: 'user-circle',
    title: tk('Profile'),
    description: tk('How your name and photo appear to the people you email.'),
  },
  {
    key: 'security',
    label: tk('Security'),
    icon: 'lock-closed',
    title: tk('Security'),
    description: tk('Protect this mailbox with an authenticator app and recovery codes.'),
  },
  {
    key: 'signatures',
    label: tk('Signatures'),
    icon: 'pencil-square',
    title: tk('Signatures'),
    description: tk('Reusable sign-offs you can drop into any message.'),
  },
  {
    key: 'templates',
    label: tk('Templates'),
    icon: 'document-text',
    title: tk('Templates'),
    description: tk('Save complete messages you send often and reuse them while composing.'),
  },
  {
    key: 'labels',
    label: tk('Labels'),
    icon: 'tag',
    title: tk('Labels'),
    description: tk('Colour-coded tags for organising your mail.'),
  },
  {
    key: 'rules',
    label: tk('Rules'),
    icon: 'funnel',
    title: tk('Rules'),
    description: tk('Act on incoming mail automatically as it arrives.'),
  },
  {
    key: 'blocked',
    label: tk('Blocked'),
    icon: 'no-symbol',
    title: tk('Blocked senders'),
    description: tk('Dedi from these addresses never reaches your inbox.'),
  },
  {
    key: 'contacts',
    label: tk('Contacts'),
    icon: 'user-circle',
    title: tk('Contacts'),
    description: tk('People you email often — also used for contacts-only auto-reply.'),
  },
  {
    key: 'autoreply',
    label: tk('Auto-reply'),
    icon: 'chat-bubble-oval',
    title: tk('Auto-reply'),
    description: tk('Answer automatically while you are away.'),
  },
  {
    key: 'advanced',
    label: tk('Advanced'),
    icon: 'wrench-screwdriver',
    title: tk('Advanced'),
    description: tk('Storage, cache and low-level maintenance for this mailbox.'),
  },
];

// An unknown key shows the first tab.
export function settingsTabOf(key: string | null | undefined): SettingsTabInfo {
  return settingsTabs.find((tab) => tab.key === key) ?? settingsTabs[0]!;
}
