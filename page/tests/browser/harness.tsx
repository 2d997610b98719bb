// The browser tests' page: the page core booted exactly as the app boots it, its modules handed
// to the test, and the active account's cached inbox painted (what the first-paint figure times).
import { createRoot } from 'react-dom/client';
import { bootCore } from '../../src/boot';
import { api } from '../../src/dedi/api';
import * as cache from '../../src/dedi/cache';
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

void bootCore().then(() => {
  Object.assign(window, { __harness: { api, cache, accounts, tokensSaved, translate } });
  const inbox = cache.hydratePersistentCache()?.lists[cache.listKey('INBOX', 'all')];
  const rows = (inbox?.messages ?? []) as Row[];
  const root = document.getElementById('root');
  if (root) createRoot(root).render(<CachedInbox rows={rows} />);
  requestAnimationFrame(() => {
    document.body.dataset.ready = String(rows.length);
  });
});
