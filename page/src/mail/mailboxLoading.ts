// What the mailbox around the list comes with: the folder tree with its counts, labels, quota, the
// user and the accounts. Each answer applies only to the account it was asked for; folder counts
// only when no local change happened while they were on their way.
import type { Folder, Quota } from '../../../types/dedi';
import { isAbortError } from '../api/request';
import type { MailContext } from './context';
import { findByRole, mergeStandardFolders } from '../core/folders';
import { afterFolderOrFilterChange } from './listLoading';
import { SEGMENT_ROLES, firstSegment } from '../core/routes';
import type { MailState, MailUser } from './store';

export async function loadFolders(ctx: MailContext): Promise<void> {
  const countsHeld = ctx.turns.counts.now();
  const sameAccount = ctx.turns.account.now();
  try {
    const answer = await ctx.api.getFolders();
    if (!countsHeld() || !sameAccount() || !Array.isArray(answer)) return;
    setFolders(ctx, ctx.holds.applyToTree(mergeStandardFolders(answer)));
  } catch (error) {
    if (!isAbortError(error)) ctx.deps.log('Failed to load folders', error);
  }
}

function setFolders(ctx: MailContext, folders: Folder[]): void {
  ctx.store.set({ folders });
  ctx.api.syncDesktopBadge(folders);
  folderByRole(ctx);
}

// The address's fixed folder (/spam, /sent…) names the service's folder with that role, whatever
// its real name; the stored pages follow the rename.
export function folderByRole(ctx: MailContext): void {
  const tree = ctx.store.state.folders;
  if (tree.length === 0 || !ctx.folderFromAddress) return;
  const role = SEGMENT_ROLES[firstSegment(ctx.deps.location.path())];
  if (!role) return;
  const target = findByRole(tree, role);
  if (!target || target.name === ctx.store.state.currentFolder) return;
  ctx.pages.rename(ctx.store.state.currentFolder, target.name);
  ctx.store.set({ currentFolder: target.name });
  if (ctx.started) afterFolderOrFilterChange(ctx);
}

export async function loadQuota(ctx: MailContext): Promise<void> {
  const sameAccount = ctx.turns.account.now();
  let quota: Quota | null = null;
  try {
    quota = (await ctx.api.getQuota())?.quota ?? null;
  } catch {
    quota = null;
  }
  if (sameAccount()) ctx.store.set({ quota });
}

export async function loadLabels(ctx: MailContext): Promise<void> {
  const sameAccount = ctx.turns.account.now();
  try {
    const labels = await ctx.api.getLabels();
    if (sameAccount()) ctx.store.set({ labels: Array.isArray(labels) ? labels : [] });
  } catch (error) {
    if (!isAbortError(error)) ctx.deps.log('Failed to load labels', error);
  }
}

export async function loadUserAndAccounts(ctx: MailContext): Promise<void> {
  const sameAccount = ctx.turns.account.now();
  const [user, accounts] = await Promise.all([
    ctx.api.getUser().catch(() => null),
    ctx.api.getWebmailAccounts().catch(() => null),
  ]);
  if (!sameAccount()) return;
  const patch: Partial<MailState> = {};
  if (user && typeof user === 'object') patch.user = { ...(ctx.store.state.user ?? {}), ...user } as MailUser;
  if (accounts && Array.isArray(accounts.accounts)) patch.accounts = accounts.accounts;
  ctx.store.set(patch);
}

// The accounts as the session knows them now (no request).
export function rereadAccounts(ctx: MailContext): void {
  ctx.store.set({ accounts: ctx.api.peekWebmailAccounts() });
}
