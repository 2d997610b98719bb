// The browser tests' page: the page core booted exactly as the app boots it, its modules handed
// to the test, and the active account's cached inbox painted (what the first-paint figure times).
import { createRoot } from 'react-dom/client';
import { bootCore } from '../../src/boot';
import { api } from '../../src/api/api';
import * as cache from '../../src/api/cache';
import * as accounts from '../../src/session/accounts';
import { tokensSaved } from '../../src/session/tokenVault';
import { translate } from '../../src/core/locale';

interface Row {
  uid: number;
  subject: string;
}

function CachedInbox({ rows }: { rows: Row[] }) {
  return (
    <ul className="cached-inbox">
      {rows.map((row) => (
        <li key={row.uid} className="cached-inbox__row">
          {row.subject}
        </li>
      ))}
    </ul>
  );
}

// /harness?list=N: the message list with N synthetic rows instead (listHarness.tsx).
const listRows = Number(new URLSearchParams(window.location.search).get('list') ?? '');
// /harness?frame=1: the message frame for a message the test hands over (frameHarness.tsx).
const frameMode = new URLSearchParams(window.location.search).get('frame') === '1';

void bootCore().then(async () => {
  Object.assign(window, { __harness: { api, cache, accounts, tokensSaved, translate } });
  if (Number.isInteger(listRows) && listRows > 0) {
    const root = document.getElementById('root');
    if (root) (await import('./listHarness')).renderList(root, listRows);
    return;
  }
  if (frameMode) {
    const root = document.getElementById('root');
    if (root) (await import('./frameHarness')).renderFrame(root);
    return;
  }
  const inbox = cache.hydratePersistentCache()?.lists[cache.listKey('INBOX', 'all')];
  const rows = (inbox?.messages ?? []) as Row[];
  const root = document.getElementById('root');
  if (root) createRoot(root).render(<CachedInbox rows={rows} />);
  requestAnimationFrame(() => {
    document.body.dataset.ready = String(rows.length);
  });
});
