// The watcher wiring: while an account is signed in and the mail layout is shown, the page
// listens to the native watcher's events and keeps its configuration current; switched off, the
// watcher is told there is nothing to watch, so it drops every account and the badge goes.
import { pageEvents } from '../core/pageEvents';
import { listen, shellEvents } from '../shell/bridge';
import {
  onWatcherFolders,
  onWatcherMessagePrefetched,
  onWatcherMessages,
  onWatcherNewDedi,
  onWatcherSessionLost,
} from './watcherEvents';
import { configureWatcher, isWiringOn, pollNow, refreshUnreadFromCaches, setWiringOn } from '../watcher/unread';

const HANDLERS: readonly [string, (payload: unknown) => void][] = [
  [shellEvents.folders, onWatcherFolders],
  [shellEvents.newDedi, onWatcherNewDedi],
  [shellEvents.messages, onWatcherMessages],
  [shellEvents.messagePrefetched, onWatcherMessagePrefetched],
  [shellEvents.sessionLost, onWatcherSessionLost],
];

let subscriptions: (() => void)[] = [];
let listenersAttached = false;

const onReconfigure = () => configureWatcher();
const onFocus = () => pollNow();

function attachListeners(): void {
  if (listenersAttached) return;
  listenersAttached = true;
  window.addEventListener(pageEvents.notificationsAccountPref, onReconfigure);
  window.addEventListener(pageEvents.checkInterval, onReconfigure);
  window.addEventListener('focus', onFocus);
}

function detachListeners(): void {
  if (!listenersAttached) return;
  listenersAttached = false;
  window.removeEventListener(pageEvents.notificationsAccountPref, onReconfigure);
  window.removeEventListener(pageEvents.checkInterval, onReconfigure);
  window.removeEventListener('focus', onFocus);
}

export function startWatcherWiring(): void {
  if (isWiringOn()) return;
  setWiringOn(true);
  refreshUnreadFromCaches();
  for (const [name, handler] of HANDLERS) {
    try {
      subscriptions.push(listen(name, handler));
    } catch (error) {
      // The others keep working; this event is missed until the page is reloaded.
      console.error(`velmora: could not listen to ${name}: ${String(error)}`);
    }
  }
  configureWatcher();
  attachListeners();
}

export function stopWatcherWiring(): void {
  if (!isWiringOn()) return;
  setWiringOn(false);
  const ending = subscriptions;
  subscriptions = [];
  for (const end of ending) end();
  detachListeners();
  configureWatcher();
}
