// Unread holds: after the user lowers a folder's unread count, the service's counts lag behind for a
// few seconds. A hold keeps the lowered figure (its floor) for 8 seconds against higher answers.
import type { Folder } from '../../../types/dedi';

export const HOLD_MS = 8000;

interface Hold {
  max: number;
  expires: number;
}

export class UnreadHolds {
  private readonly holds = new Map<string, Hold>();

  constructor(private readonly now: () => number = Date.now) {}

  set(folder: string, floor: number): void {
    this.holds.set(folder, { max: Math.max(0, floor), expires: this.now() + HOLD_MS });
  }

  // The user raised the count (marked mail unread again): a hold in force takes the new figure as
  // its floor, so the service's answer that agrees with it is shown.
  raise(folder: string, floor: number): void {
    const hold = this.holds.get(folder);
    if (!hold || hold.expires <= this.now()) return;
    hold.max = Math.max(hold.max, floor);
  }

  clear(): void {
    this.holds.clear();
  }

  // The floor in force for a folder, or null (an expired hold is forgotten).
  floor(folder: string): number | null {
    const hold = this.holds.get(folder);
    if (!hold) return null;
    if (hold.expires <= this.now()) {
      this.holds.delete(folder);
      return null;
    }
    return hold.max;
  }

  // A loaded list's unread count: never above the floor while a hold is in force.
  listCount(folder: string, loaded: number): number {
    const floor = this.floor(folder);
    return floor === null ? loaded : Math.min(loaded, floor);
  }

  // A loaded tree: a hold ends when it expired or the service caught up; until then its floor shows.
  applyToTree(tree: readonly Folder[]): Folder[] {
    return tree.map((folder) => {
      const children = Array.isArray(folder.children) ? this.applyToTree(folder.children) : folder.children;
      const floor = this.floor(folder.name);
      let unreadCount = folder.unreadCount;
      if (floor !== null) {
        if (folder.unreadCount <= floor) this.holds.delete(folder.name);
        else unreadCount = floor;
      }
      return unreadCount === folder.unreadCount && children === folder.children
        ? folder
        : { ...folder, unreadCount, children };
    });
  }
}
