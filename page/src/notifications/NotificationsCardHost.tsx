// Places the desktop-notifications card into the Advanced settings column while the page's
// address is that tab's, wherever the host itself is mounted. The column comes and goes with the
// settings screen, so the host looks again after every change of the document's tree, every back
// or forward step and every push or replace of the history entry. One host places the card at a
// time: a second one mounted meanwhile stays empty.
import { useEffect, useState } from 'react';
import { createPortal } from 'react-dom';
import { DesktopNotificationsCard } from './DesktopNotificationsCard';

const ADVANCED_PATHS = ['/settings/advanced', '/settings/advanced/'];

let placingHost: object | null = null;

// Runs `after` after every call of the history function. Undone by restoring the original when
// nothing wrapped it since; otherwise this link stays in the chain, inert, so another wrapper is
// not undone with it.
function wrapHistory(name: 'pushState' | 'replaceState', after: () => void): () => void {
  const original = window.history[name];
  let active = true;
  const wrapped = function (this: History, ...args: Parameters<History['pushState']>) {
    original.apply(this, args);
    if (active) after();
  };
  window.history[name] = wrapped;
  return () => {
    active = false;
    if (window.history[name] === wrapped) window.history[name] = original;
  };
}

function advancedColumn(): Element | null {
  if (!ADVANCED_PATHS.includes(window.location.pathname)) return null;
  return document.querySelector('.settings-col');
}

export function NotificationsCardHost() {
  const [column, setColumn] = useState<Element | null>(null);

  useEffect(() => {
    if (placingHost !== null) return;
    const self = {};
    placingHost = self;
    const check = () => setColumn(advancedColumn());
    const observer = new MutationObserver(check);
    observer.observe(document.documentElement, { childList: true, subtree: true });
    window.addEventListener('popstate', check);
    const unwrapPush = wrapHistory('pushState', check);
    const unwrapReplace = wrapHistory('replaceState', check);
    check();
    return () => {
      observer.disconnect();
      window.removeEventListener('popstate', check);
      unwrapPush();
      unwrapReplace();
      if (placingHost === self) placingHost = null;
    };
  }, []);

  return column ? createPortal(<DesktopNotificationsCard />, column) : null;
}
