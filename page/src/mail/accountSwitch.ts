// Another account: everything on its way for the one left behind is dropped (every turn moves on),
// the view is built anew from the new account's cache, and its mailbox loads.
import { NOT_SIGNED_IN_HERE } from '../api/api';
import { translate } from '../core/locale';
import { replaceAddress } from './addresses';
import type { MailContext } from './context';
import { stateFromCache } from './fromCache';
import { loadList, refreshSignatures } from './listLoading';
import { loadFolders, loadLabels, loadQuota, loadUserAndAccounts, rereadAccounts } from './mailboxLoading';

export async function switchAccount(ctx: MailContext, email: string): Promise<void> {
  if (!ctx.api.switchWebmailAccountLocal(email)) throw new Error(translate(NOT_SIGNED_IN_HERE));
  for (const latest of Object.values(ctx.turns)) latest.supersede();
  ctx.holds.clear();
  ctx.pendingFolder = null;
  ctx.pageLoading = null;
  ctx.folderFromAddress = true;
  ctx.store.replace(
    stateFromCache(ctx.api, ctx.pages, {
      folder: 'INBOX',
      view: 'dedi',
      settingsTab: 'profile',
      compose: null,
      pendingUuid: null,
      email,
    }),
  );
  replaceAddress(ctx, '/inbox');
  void loadList(ctx);
  void loadUserAndAccounts(ctx);
  void loadFolders(ctx);
  void loadLabels(ctx);
  void loadQuota(ctx);
  refreshSignatures(ctx);
}

// The session removes the account; removing the one shown (or finding another active) shows the
// active one, and removing the last signs out.
export async function removeAccount(ctx: MailContext, email: string): Promise<void> {
  const result = await ctx.api.removeWebmailAccount(email);
  if (result.loggedOut) {
    ctx.deps.location.load('/');
    return;
  }
  const userEmail = (ctx.store.state.user?.email ?? '').toLowerCase();
  const active = result.activeEmail;
  if (email.toLowerCase() === userEmail || (active !== null && active.toLowerCase() !== userEmail)) {
    if (active) await switchAccount(ctx, active);
    else ctx.deps.location.load('/inbox');
    return;
  }
  rereadAccounts(ctx);
}
