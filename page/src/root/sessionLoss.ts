// The watcher found an account's token refused while the page was elsewhere: the account goes,
// its cache stays (it is only stale, and nothing of it is written any more), and the page follows
// if it was showing that account.
import { navigation } from '../core/navigation';
import { pageEvents, sendPageEvent } from '../core/pageEvents';
import { cancelAccountGets } from '../api/request';
import { configureWatcher, withdrawUnread } from '../watcher/unread';
import { activeAccountId, removeAccount } from '../session/accounts';

export function sessionLostInBackground(accountId: string): void {
  if (!accountId) return;
  cancelAccountGets(accountId);
  withdrawUnread(accountId);
  const wasActive = activeAccountId() === accountId;
  const result = removeAccount(accountId);
  configureWatcher();
  if (result.loggedOut) {
    sendPageEvent(pageEvents.authLost);
  } else if (wasActive) {
    navigation.load('/inbox');
  }
}
