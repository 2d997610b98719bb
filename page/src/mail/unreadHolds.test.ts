import { describe, expect, it } from 'vitest';
import type { Folder } from '../../../types/dedi';
import { UnreadHolds } from './unreadHolds';

const tree = (inbox: number, work: number): Folder[] => [
  { name: 'INBOX', displayName: 'Inbox', role: 'inbox', messageCount: 9, unreadCount: inbox, children: [] },
  {
    name: 'Projects',
    displayName: 'Projects',
    messageCount: 0,
    unreadCount: 0,
    children: [{ name: 'Projects/Work', displayName: 'Work', messageCount: 3, unreadCount: work, children: [] }],
  },
];

describe('unread holds', () => {
  it('keep the lowered count against stale answers for 8 seconds, then show the service', () => {
    let now = 1000;
    const holds = new UnreadHolds(() => now);
    holds.set('INBOX', 4);
    holds.set('Projects/Work', 0);
    const counts = (t: Folder[]) => [t[0]?.unreadCount, t[1]?.children[0]?.unreadCount];
    expect(counts(holds.applyToTree(tree(5, 2)))).toEqual([4, 0]);
    expect(holds.listCount('INBOX', 5)).toBe(4);
    now += 7999;
    expect(counts(holds.applyToTree(tree(5, 2)))).toEqual([4, 0]);
    now += 1;
    expect(counts(holds.applyToTree(tree(5, 2)))).toEqual([5, 2]);
    expect(holds.listCount('INBOX', 5)).toBe(5);
  });

  it('end as soon as the service catches up, so later new mail shows at once', () => {
    const holds = new UnreadHolds(() => 0);
    holds.set('INBOX', 4);
    expect(holds.applyToTree(tree(3, 0))[0]?.unreadCount).toBe(3);
    expect(holds.applyToTree(tree(6, 0))[0]?.unreadCount).toBe(6);
  });
});
