// The window's address follows the view: replaced while the user moves within a place (another
// message, another filter), pushed when they go somewhere history should bring them back from.
import type { MailContext } from './context';
import { findFolder } from '../core/folders';
import { folderPath } from '../core/routes';

export function replaceAddress(ctx: MailContext, path: string): void {
  if (ctx.deps.location.path() !== path) ctx.deps.location.replace(path);
}

export function pushAddress(ctx: MailContext, path: string): void {
  if (ctx.deps.location.path() !== path) ctx.deps.location.push(path);
}

// The current folder's address: a standard folder by its fixed segment, whatever its real name.
export function folderAddress(ctx: MailContext): string {
  const { folders, currentFolder } = ctx.store.state;
  return folderPath(findFolder(folders, currentFolder) ?? currentFolder);
}
