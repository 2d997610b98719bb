// Puts the updates card at the end of the Advanced settings column while the address is that
// tab's, wherever the mount itself sits. The column comes and goes with the settings screen, so
// the mount looks again after every change of the document's tree, every back or forward step
// and every push or replace of the history entry.
//
// The card lives in a slot element of its own that is kept last in the column: the column's
// children are the settings screen's, and a tab's cards inserted after the slot would otherwise
// push the updates card above them.
import { useEffect, useState } from 'react';
import { createPortal } from 'react-dom';
import { DesktopUpdatesCard } from './DesktopUpdatesCard';

const ADVANCED_PATHS = ['/settings/advanced', '/settings/advanced/'];
export const SLOT_CLASS = 'updates-card-slot';

function advancedColumn(): Element | null {
  if (!ADVANCED_PATHS.includes(window.location.pathname)) return null;
  return document.querySelector('.settings-col');
}

type HistoryChange = History['pushState'];

// Wraps a history function so that `after` runs after every call; `unwrap` restores the original
// if nothing wrapped it since, and otherwise leaves the chain intact with this link inert.
function wrapHistory(name: 'pushState' | 'replaceState', after: () => void): () => void {
  const original = window.history[name];
  let active = true;
  const wrapped: HistoryChange = function (this: History, ...args: Parameters<HistoryChange>) {
    original.apply(this, args);
    if (active) after();
  };
  window.history[name] = wrapped;
  return () => {
    active = false;
    if (window.history[name] === wrapped) window.history[name] = original;
  };
}

export function UpdatesCardMount() {
  const [slot, setSlot] = useState<HTMLElement | null>(null);

  useEffect(() => {
    let current: HTMLElement | null = null;
    const place = () => {
      const column = advancedColumn();
      if (column === null) {
        current?.remove();
        current = null;
        setSlot(null);
        return;
      }
      if (current === null || current.parentElement !== column) {
        current?.remove();
        current = document.createElement('div');
        current.className = SLOT_CLASS;
      }
      if (column.lastElementChild !== current) column.appendChild(current);
      setSlot(current);
    };
    const observer = new MutationObserver(place);
    observer.observe(document.body, { childList: true, subtree: true });
    window.addEventListener('popstate', place);
    const unwrapPush = wrapHistory('pushState', place);
    const unwrapReplace = wrapHistory('replaceState', place);
    place();
    return () => {
      observer.disconnect();
      window.removeEventListener('popstate', place);
      unwrapPush();
      unwrapReplace();
      current?.remove();
      current = null;
    };
  }, []);

  return slot ? createPortal(<DesktopUpdatesCard />, slot) : null;
}
