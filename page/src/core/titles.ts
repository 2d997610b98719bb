// The window title of the mail view.
import type { Folder } from '../../../types/dedi';
import { appName } from './config';
import { tk, translate } from './locale';
import { findFolder, flattenFolders, folderDisplayName } from './folders';

export type ComposeMode = 'new' | 'reply' | 'reply_all' | 'forward' | 'draft';

const COMPOSE_TITLES: Readonly<Record<string, string>> = {
  new: tk('Compose email'),
  reply: tk('Reply'),
  reply_all: tk('Reply All'),
  forward: tk('Forward'),
  draft: tk('Edit Draft'),
};

function isInbox(folder: Folder | null, name: string): boolean {
  return folder?.role === 'inbox' || name.toUpperCase() === 'INBOX';
}

export function windowTitle(input: {
  composeMode: string | null;
  currentFolder: string;
  folders: readonly Folder[];
  labelName?: string | null;
}): string {
  const app = appName();
  if (input.composeMode !== null) {
    const title = translate(COMPOSE_TITLES[input.composeMode] ?? tk('Compose email'));
    return translate('{title} - {app}', { title, app });
  }
  const folder = findFolder(input.folders, input.currentFolder);
  if (isInbox(folder, input.currentFolder)) {
    const inbox =
      folder?.role === 'inbox'
        ? folder
        : (flattenFolders(input.folders).find((f) => f.role === 'inbox' || f.name.toUpperCase() === 'INBOX') ?? null);
    const unread = inbox?.unreadCount ?? 0;
    return unread > 0 ? translate('({unread}) Inbox - {app}', { unread, app }) : translate('Inbox - {app}', { app });
  }
  // A label view reads as its label's name.
  const name = folder
    ? folderDisplayName(folder)
    : input.labelName
      ? input.labelName
      : folderDisplayName(input.currentFolder.charAt(0).toUpperCase() + input.currentFolder.slice(1));
  return translate('{folder} - {app}', { folder: name, app });
}
