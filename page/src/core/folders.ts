// Folder rules shared by the mail screens and the controller: the standard folders every mailbox
// shows, how a service tree is merged with them, folder names as users read them, and lookups by role.
import type { Folder } from '../../../types/dedi';
import { tk, translate } from './locale';

export const FAVORITES = '__favorites';
export const LABEL_PREFIX = '__label_';

export function labelKey(id: number | string): string {
  return `${LABEL_PREFIX}${id}`;
}

export function isLabelKey(name: string): boolean {
  return name.startsWith(LABEL_PREFIX);
}

const STANDARD: readonly (readonly [string, string, Folder['role']])[] = [
  ['INBOX', 'Inbox', 'inbox'],
  [FAVORITES, 'Favorites', 'favorites'],
  ['Junk', 'Spam', 'junk'],
  ['Sent', 'Sent', 'sent'],
  ['Drafts', 'Drafts', 'drafts'],
  ['Trash', 'Trash', 'trash'],
];

// A fresh list each call: callers change counts on their copies.
export function standardFolders(): Folder[] {
  return STANDARD.map(([name, displayName, role]) => {
    const folder: Folder = { name, displayName, messageCount: 0, unreadCount: 0, children: [] };
    if (role) folder.role = role;
    // The virtual favourites folder has no count of its own.
    if (name === FAVORITES) delete (folder as Partial<Folder>).messageCount;
    return folder;
  });
}

const STANDARD_ROLES = new Set(STANDARD.map((entry) => entry[2]));

export function mergeStandardFolders(list: readonly Folder[] | null | undefined): Folder[] {
  const folders = Array.isArray(list) ? list.filter(isFolder) : [];
  const merged = standardFolders().map((standard) => {
    const listed = folders.find((folder) => folder.role === standard.role);
    if (!listed) return standard;
    if (standard.name === FAVORITES) return { ...standard, unreadCount: count(listed.unreadCount) };
    return listed;
  });
  for (const folder of folders) {
    if (!folder.role || !STANDARD_ROLES.has(folder.role)) merged.push(folder);
  }
  return merged;
}

function isFolder(value: unknown): value is Folder {
  return typeof value === 'object' && value !== null && typeof (value as Folder).name === 'string';
}

function count(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0;
}

// Each standard name as users read it, translated; marked so the key scan sees them.
const NAMED: Readonly<Record<string, string>> = {
  inbox: tk('Inbox'),
  sent: tk('Sent'),
  drafts: tk('Drafts'),
  trash: tk('Trash'),
  junk: tk('Junk'),
  spam: tk('Spam'),
  favorites: tk('Favorites'),
  archive: tk('Archive'),
};

function displayText(text: string): string {
  const known = NAMED[text.toLowerCase()];
  return known ? translate(known) : text;
}

export function folderDisplayName(folder: Folder | string | null | undefined): string {
  if (!folder) return '';
  if (typeof folder === 'string') return displayText(folder);
  const byRole = folder.role ? NAMED[folder.role] : undefined;
  if (byRole) return translate(byRole);
  return displayText(folder.displayName || folder.name || '');
}

// Depth first: each folder followed by its children.
export function flattenFolders(tree: readonly Folder[]): Folder[] {
  const out: Folder[] = [];
  const walk = (folders: readonly Folder[]) => {
    for (const folder of folders) {
      out.push(folder);
      if (Array.isArray(folder.children) && folder.children.length > 0) walk(folder.children);
    }
  };
  walk(tree);
  return out;
}

export function findFolder(tree: readonly Folder[], name: string): Folder | null {
  return flattenFolders(tree).find((folder) => folder.name === name) ?? null;
}

export function findByRole(tree: readonly Folder[], role: string): Folder | null {
  return flattenFolders(tree).find((folder) => folder.role === role) ?? null;
}

// The name of the folder with this role, else the conventional name.
export function folderNameByRole(
  tree: readonly Folder[],
  role: 'inbox' | 'trash' | 'junk' | 'sent' | 'drafts',
): string {
  const fallback = { inbox: 'INBOX', trash: 'Trash', junk: 'Junk', sent: 'Sent', drafts: 'Drafts' }[role];
  return findByRole(tree, role)?.name ?? fallback;
}

export function isFavorites(folder: Folder | string): boolean {
  return typeof folder === 'string' ? folder === FAVORITES : folder.name === FAVORITES || folder.role === 'favorites';
}

export function isDraftsFolder(folder: Folder | null, name: string): boolean {
  return folder?.role === 'drafts' || name.toLowerCase() === 'drafts';
}

const SENT_NAMES = new Set(['sent', 'sent mail', 'sent items', 'sent messages']);

export function isSentFolder(folder: Folder | null, name: string): boolean {
  return folder?.role === 'sent' || SENT_NAMES.has(name.toLowerCase());
}

// The icon a folder shows in the tree and in move menus.
export function folderIcon(folder: Folder): string {
  switch (folder.role) {
    case 'inbox':
      return 'inbox';
    case 'sent':
      return 'paper-airplane';
    case 'drafts':
      return 'pencil-square';
    case 'trash':
      return 'trash';
    case 'junk':
      return 'exclamation-triangle';
    case 'archive':
      return 'archive-box';
    case 'favorites':
      return 'star';
    default:
      return folder.name === FAVORITES ? 'star' : 'folder';
  }
}
