import { describe, expect, it, vi } from 'vitest';
import type { Folder } from '../../../types/dedi';
import { FAVORITES, folderDisplayName, mergeStandardFolders, standardFolders } from './folders';

// Translated texts are bracketed, so a test tells a translated name from one shown as it is.
vi.mock('./locale', async (original) => {
  const actual = await original<typeof import('./locale')>();
  return { ...actual, translate: (key: string) => `[${key}]` };
});

function folder(name: string, extra: Partial<Folder> = {}): Folder {
  return { name, displayName: name, messageCount: 0, unreadCount: 0, children: [], ...extra };
}

const names = (list: Folder[]) => list.map((entry) => entry.name);

describe('mergeStandardFolders', () => {
  it('gives the six standard folders in their order for an empty or missing list', () => {
    for (const input of [[], null, undefined]) {
      expect(names(mergeStandardFolders(input))).toEqual(['INBOX', FAVORITES, 'Junk', 'Sent', 'Drafts', 'Trash']);
    }
  });

  it("puts the service's folder of each standard role in that role's place, whatever it is called", () => {
    const list = [
      folder('Trash', { role: 'trash' }),
      folder('Sent Items', { role: 'sent', unreadCount: 2 }),
      folder('INBOX', { role: 'inbox', unreadCount: 7 }),
      folder('Bulk', { role: 'junk', displayName: 'Spam' }),
    ];
    const merged = mergeStandardFolders(list);
    expect(names(merged)).toEqual(['INBOX', FAVORITES, 'Bulk', 'Sent Items', 'Drafts', 'Trash']);
    expect(merged[0]).toBe(list[2]);
    expect(merged[3]?.unreadCount).toBe(2);
    // Drafts was not listed: the built-in entry stands in for it.
    expect(merged[4]).toEqual(folder('Drafts', { role: 'drafts' }));
  });

  it('keeps the built-in favourites, taking only the unread count of a listed one', () => {
    const starred = folder('Starred', { role: 'favorites', unreadCount: 4, messageCount: 9 });
    const merged = mergeStandardFolders([starred]);
    expect(merged[1]).toEqual({
      name: FAVORITES,
      displayName: 'Favorites',
      role: 'favorites',
      unreadCount: 4,
      children: [],
    });
    expect(names(merged)).not.toContain('Starred');
    const broken = mergeStandardFolders([{ ...starred, unreadCount: Number.NaN }]);
    expect(broken[1]?.unreadCount).toBe(0);
  });

  it('appends folders without a standard role in list order, archive and spam included, and drops a second folder of a standard role', () => {
    const list = [
      folder('Projects'),
      folder('Archive', { role: 'archive' }),
      folder('INBOX', { role: 'inbox' }),
      folder('Old inbox', { role: 'inbox' }),
      folder('Spam', { role: 'spam' }),
      folder('Receipts', { children: [folder('Receipts/2024')] }),
    ];
    const merged = mergeStandardFolders(list);
    expect(names(merged).slice(6)).toEqual(['Projects', 'Archive', 'Spam', 'Receipts']);
    expect(names(merged)).not.toContain('Old inbox');
    expect(merged[9]?.children).toHaveLength(1);
  });

  it('skips entries that are not folders', () => {
    const list = [null, 'INBOX', { displayName: 'no name' }, folder('Projects')] as unknown as Folder[];
    expect(names(mergeStandardFolders(list))).toEqual([
      'INBOX',
      FAVORITES,
      'Junk',
      'Sent',
      'Drafts',
      'Trash',
      'Projects',
    ]);
  });

  it('hands out fresh standard entries, so a caller changing a count changes no other list', () => {
    const first = mergeStandardFolders([]);
    first[0]!.unreadCount = 12;
    expect(mergeStandardFolders([])[0]?.unreadCount).toBe(0);
    expect(standardFolders()[0]?.unreadCount).toBe(0);
  });
});

describe('folderDisplayName', () => {
  it.each<[string, Folder | string | null | undefined, string]>([
    ['empty text', '', ''],
    ['nothing', null, ''],
    ['INBOX', 'INBOX', '[Inbox]'],
    ['inbox in lower case', 'inbox', '[Inbox]'],
    ['a standard name in another case', 'SPAM', '[Spam]'],
    ['junk', 'junk', '[Junk]'],
    ['archive', 'Archive', '[Archive]'],
    ['favorites', 'favorites', '[Favorites]'],
    ['a name of its own', 'Projects', 'Projects'],
    ['a name that only starts like a standard one', 'Inbox zero', 'Inbox zero'],
    ['the junk role, whatever its display name', folder('Bulk', { role: 'junk', displayName: 'Spam' }), '[Junk]'],
    ['the spam role', folder('Spam', { role: 'spam' }), '[Spam]'],
    ['the favourites role', folder(FAVORITES, { role: 'favorites', displayName: 'Favorites' }), '[Favorites]'],
    ['no role, a standard display name', folder('INBOX.Old', { displayName: 'inbox' }), '[Inbox]'],
    ['no role, its own display name', folder('Work/Launch', { displayName: 'Launch' }), 'Launch'],
    ['no role and no display name', folder('Projects', { displayName: '' }), 'Projects'],
  ])('%s', (_case, input, expected) => {
    expect(folderDisplayName(input)).toBe(expected);
  });
});
