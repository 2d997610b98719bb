// Bringing the view up to date: the timer's, the window's and the user's refresh.
import { isAbortError } from '../api/request';
import type { MailContext } from './context';
import { loadList, newMailCheck } from './listLoading';
import { loadFolders, rereadAccounts } from './mailboxLoading';

export const REFRESH_THROTTLE_MS = 5000;

// Focus and visibility ask often: at most one check per throttle period unless forced (the timer).
export function refreshTick(ctx: MailContext, forced = false): void {
  const now = ctx.deps.now();
  if (!forced && now - ctx.lastTick < REFRESH_THROTTLE_MS) return;
  ctx.lastTick = now;
  void newMailCheck(ctx);
  void loadFolders(ctx);
  rereadAccounts(ctx);
}

export async function refresh(ctx: MailContext): Promise<void> {
  const { store } = ctx;
  if (store.state.refreshing) return;
  const sameAccount = ctx.turns.account.now();
  store.set({ refreshing: true });
  try {
    const folder = store.state.currentFolder;
    await ctx.api.syncMessages(folder).catch(() => undefined);
    const list = loadList(ctx, { silent: ctx.pages.has(folder, store.state.filter) });
    // Beyond the first page the reload covers the page in force; new mail arrives on page 1.
    const newMail = store.state.page > 1 ? newMailCheck(ctx) : Promise.resolve();
    await Promise.all([list, newMail]);
    await loadFolders(ctx);
    ctx.api.requestDesktopPoll();
  } catch (error) {
    if (!isAbortError(error)) ctx.deps.log('Refresh failed', error);
  } finally {
    if (sameAccount()) store.set({ refreshing: false });
  }
}
