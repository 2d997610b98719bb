// Optimistic changes: the list and the counts change at once, before the service confirms. Each
// change of a count ends the turn of the counts on their way, so an answer that left the service
// before the change cannot undo it.
import type { Folder } from '../../../types/dedi';
import type { ListFilter } from '../api/cache';
import type { MailContext } from './context';
import { clampCount, rowFolder, type Row } from './listRules';

function mapTree(tree: readonly Folder[], change: (folder: Folder) => Folder): Folder[] {
  return tree.map((folder) => {
    const changed = change(folder);
    if (!Array.isArray(changed.children) || changed.children.length === 0) return changed;
    return { ...changed, children: mapTree(changed.children, change) };
  });
}

// The rows shown change, the stored page of the list with them; the other filter's stored page of
// the folder is stale from now on.
export function applyListChange(
  ctx: MailContext,
  change: (rows: Row[]) => Row[],
  totalDelta = 0,
  unreadDelta = 0,
): void {
  if (totalDelta !== 0 || unreadDelta !== 0) ctx.turns.counts.supersede();
  const state = ctx.store.state;
  const messages = change(state.messages);
  if (state.searchText === '') {
    const folder = state.currentFolder;
    const stored = ctx.pages.get(folder, state.filter);
    if (stored) {
      ctx.pages.store(folder, state.filter, {
        ...stored,
        messages,
        total: clampCount(stored.total + totalDelta),
        unreadCount: clampCount(stored.unreadCount + unreadDelta),
      });
    }
    const other: ListFilter = state.filter === 'all' ? 'unread' : 'all';
    ctx.pages.forget(folder, other);
  }
  ctx.store.set({
    messages,
    total: clampCount(state.total + totalDelta),
    unreadCount: clampCount(state.unreadCount + unreadDelta),
  });
}

export function adjustFolderUnread(ctx: MailContext, name: string, delta: number): void {
  if (delta === 0 || !name) return;
  ctx.turns.counts.supersede();
  let lowered: number | null = null;
  const folders = mapTree(ctx.store.state.folders, (folder) => {
    if (folder.name !== name) return folder;
    const unreadCount = clampCount((folder.unreadCount ?? 0) + delta);
    lowered = unreadCount;
    return { ...folder, unreadCount };
  });
  // Lowering holds the new figure against the service's lagging counts; raising it (marking a
  // message unread again) raises the floor with it, so the hold never undoes the user's own change.
  if (lowered !== null) {
    if (delta < 0) ctx.holds.set(name, lowered);
    else ctx.holds.raise(name, lowered);
  }
  ctx.store.set({ folders });
  ctx.api.syncDesktopBadge(folders);
}

// Rows of `folder` with these uids take the read state; under the unread filter a read row leaves,
// unless `leave` is false (an opened row stays in place until the next reload).
export function markRowsRead(
  ctx: MailContext,
  folder: string,
  uids: readonly number[],
  read: boolean,
  leave = true,
): number {
  const state = ctx.store.state;
  const wanted = new Set(uids);
  let changed = 0;
  const rows: Row[] = [];
  for (const row of state.messages) {
    if (!wanted.has(row.uid) || rowFolder(row, state.currentFolder) !== folder) {
      rows.push(row);
      continue;
    }
    if (row.isRead !== read) changed += 1;
    if (read && leave && state.filter === 'unread') continue;
    rows.push(row.isRead === read ? row : { ...row, isRead: read });
  }
  applyListChange(ctx, () => rows, 0, read ? -changed : changed);
  return changed;
}
