// The page's side of the native watcher: unread claims and the watcher's configuration. The
// calls are in place where the account, session and API flows need them; what they send arrives
// with the watcher wiring, and until then they do nothing.
import type { Folder } from '../../../types/dedi';

// The INBOX's unread count in a folder tree: depth first, every folder before its children.
export function inboxUnreadOf(folders: unknown): number {
  if (!Array.isArray(folders) || folders.length === 0) return 0;
  const stack: unknown[] = [...folders].reverse();
  while (stack.length > 0) {
    const folder = stack.pop() as Partial<Folder> | null;
    if (folder === null || typeof folder !== 'object') continue;
    const isInbox =
      folder.role === 'inbox' ||
      (typeof folder.name === 'string' && folder.name.toUpperCase() === 'INBOX') ||
      (typeof folder.displayName === 'string' && folder.displayName.toLowerCase() === 'inbox');
    if (isInbox) {
      const count =
        typeof folder.unreadCount === 'number' && Number.isFinite(folder.unreadCount) ? folder.unreadCount : 0;
      return Math.max(0, count);
    }
    if (Array.isArray(folder.children)) stack.push(...[...folder.children].reverse());
  }
  return 0;
}

export function observeUnread(_accountId: string, _count: number): void {}
export function claimUnread(_accountId: string, _count: number): void {}
export function withdrawUnread(_accountId: string): void {}
export function clearAllUnread(): void {}
export function refreshUnreadFromCaches(): void {}
export function configureWatcher(): void {}
export function pollNow(): void {}
export function startWatcherWiring(): void {}
export function stopWatcherWiring(): void {}
