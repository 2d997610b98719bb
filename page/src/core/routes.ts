// Addresses of the mail view: what a path opens, and the path of a folder or a message. The page
// never reloads to navigate; these are read on start and on history moves, and written on changes.
import type { Folder } from '../../../types/dedi';
import { FAVORITES } from './folders';

export type MailView = 'dedi' | 'settings' | 'help';

export const SETTINGS_TABS = [
  'profile',
  'security',
  'signatures',
  'templates',
  'labels',
  'rules',
  'blocked',
  'contacts',
  'autoreply',
  'advanced',
] as const;
export type SettingsTab = (typeof SETTINGS_TABS)[number];

export interface Route {
  view: MailView;
  settingsTab: SettingsTab;
  folder: string;
  uuid: string | null;
  compose: boolean;
}

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;

export function isUuid(text: unknown): text is string {
  return typeof text === 'string' && UUID.test(text);
}

// First path segment → folder name, for the folders that have a fixed address.
const SEGMENT_FOLDERS: Readonly<Record<string, string>> = {
  inbox: 'INBOX',
  drafts: 'Drafts',
  sent: 'Sent',
  spam: 'Junk',
  trash: 'Trash',
  favorites: FAVORITES,
};

// Segment → the role that names the service's own folder for it.
export const SEGMENT_ROLES: Readonly<Record<string, string>> = {
  inbox: 'inbox',
  drafts: 'drafts',
  sent: 'sent',
  spam: 'junk',
  trash: 'trash',
};

function isSettingsTab(text: string | undefined): text is SettingsTab {
  return (SETTINGS_TABS as readonly string[]).includes(text ?? '');
}

function segments(path: string): string[] {
  return path.split('/').filter((part) => part !== '');
}

export function parseRoute(path: string): Route {
  const parts = segments(path);
  const route: Route = { view: 'dedi', settingsTab: 'profile', folder: 'INBOX', uuid: null, compose: false };
  const [first, second] = parts;
  if (first === 'help') return { ...route, view: 'help' };
  if (first === 'settings')
    return { ...route, view: 'settings', settingsTab: isSettingsTab(second) ? second : 'profile' };
  if (first === 'email') return isUuid(second) ? { ...route, uuid: second } : route;
  if (first === 'compose') return { ...route, compose: true };
  const folder = first === undefined ? undefined : SEGMENT_FOLDERS[first];
  if (folder === undefined) return route;
  return { ...route, folder, uuid: isUuid(second) ? second : null };
}

export function firstSegment(path: string): string {
  return segments(path)[0] ?? '';
}

const NAME_SEGMENTS: Readonly<Record<string, string>> = {
  inbox: 'inbox',
  drafts: 'drafts',
  sent: 'sent',
  trash: 'trash',
  junk: 'spam',
  spam: 'spam',
};

const ROLE_SEGMENTS: Readonly<Record<string, string>> = {
  inbox: 'inbox',
  drafts: 'drafts',
  sent: 'sent',
  junk: 'spam',
  trash: 'trash',
};

export function routeSegmentForFolder(folder: Folder | string): string {
  const name = typeof folder === 'string' ? folder : folder.name;
  if (name === FAVORITES) return 'favorites';
  const role = typeof folder === 'string' ? undefined : folder.role;
  const byRole = role ? ROLE_SEGMENTS[role] : undefined;
  if (byRole) return byRole;
  return NAME_SEGMENTS[name.toLowerCase()] ?? `dedi/${encodeURIComponent(name)}`;
}

export function folderPath(folder: Folder | string): string {
  return `/${routeSegmentForFolder(folder)}`;
}

export function messagePath(uuid: string): string {
  return `/email/${uuid}`;
}

export function settingsPath(tab: SettingsTab): string {
  return tab === 'profile' ? '/settings' : `/settings/${tab}`;
}
