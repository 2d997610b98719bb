import { describe, expect, it } from 'vitest';
import type { Folder } from '../../../types/dedi';
import { appName } from './config';
import { mergeStandardFolders } from './folders';
import { windowTitle } from './titles';

const tree = (inbox: number): Folder[] =>
  mergeStandardFolders([
    { name: 'INBOX', displayName: 'Inbox', role: 'inbox', messageCount: 9, unreadCount: inbox, children: [] },
    { name: 'Projects', displayName: 'Projects', messageCount: 2, unreadCount: 1, children: [] },
  ]);

describe('the window title', () => {
  const app = appName();
  it.each([
    ['the inbox with unread mail', { currentFolder: 'INBOX', folders: tree(3) }, `(3) Inbox - ${app}`],
    ['the inbox read', { currentFolder: 'INBOX', folders: tree(0) }, `Inbox - ${app}`],
    [
      'an inbox named in lower case, counted from the tree',
      { currentFolder: 'inbox', folders: tree(7) },
      `(7) Inbox - ${app}`,
    ],
    ['a user folder', { currentFolder: 'Projects', folders: tree(3) }, `Projects - ${app}`],
    ['the favourites', { currentFolder: '__favorites', folders: tree(3) }, `Favorites - ${app}`],
    ['a folder the tree lacks', { currentFolder: 'receipts', folders: tree(3) }, `Receipts - ${app}`],
    ['a label view', { currentFolder: '__label_4', folders: tree(3), labelName: 'Work' }, `Work - ${app}`],
    [
      'compose over any folder',
      { currentFolder: 'INBOX', folders: tree(3), composeMode: 'reply_all' },
      `Reply All - ${app}`,
    ],
    [
      'compose in an unknown mode',
      { currentFolder: 'INBOX', folders: tree(3), composeMode: 'x' },
      `Compose email - ${app}`,
    ],
  ])('%s', (_name, input, title) => {
    expect(windowTitle({ composeMode: null, ...input })).toBe(title);
  });
});
