// The steps the comparison takes in the page, the same in both windows: each takes a `session`
// that runs a script in the page, WebDriver's way (execute: the script's return value;
// executeAsync: the value passed to its last argument) — a WebKitWebDriver session of the program,
// or the DevTools adapter of a Chromium window (chromium.mjs).
import { sleep, waitFor } from '../../tests/e2e/support/desktop.mjs';

export const ACCOUNTS_KEY = 'velmora.desktop.accounts.v2';
export const ACTIVE_KEY = 'velmora.desktop.activeAccountId';
export const CACHE_PREFIX = 'velmora.desktop.mailcache.v1:';
export const ONBOARDED_KEY = 'velmora.desktop.notifications.onboarded';
export const MARK = 'velmora:inbox-painted';

export function median(values) {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

export function pageReady(session) {
  return waitFor(
    async () =>
      session.execute("return !!(window.__velmora && document.querySelector('.desktop-root'));").catch(() => false),
    { what: 'the page', timeoutMs: 30_000 },
  );
}

export function inboxShown(session) {
  return waitFor(
    async () =>
      session
        .execute(`return Number(document.querySelector('.email-list')?.dataset.rowCount ?? 0) > 0;`)
        .catch(() => false),
    { what: 'the inbox', timeoutMs: 30_000 },
  );
}

// How many inbox rows the page's cache holds for an account.
async function cachedRows(session, accountId) {
  return session.execute(
    `const text = localStorage.getItem(arguments[0] + arguments[1]);
     const inbox = text && JSON.parse(text).lists?.['INBOX\\u0000all'];
     return inbox ? inbox.messages.length : 0;`,
    [CACHE_PREFIX, accountId],
  );
}

// Signs one mailbox in as a user who has been through the first run (its notification question
// answered): its token in the protected store, the account in the page's storage; then shows its
// inbox and waits until the page has cached it.
export async function signInStored(session, signedIn) {
  const account = { ...signedIn.account, apiBaseUrl: signedIn.baseUrl };
  const stored = await session.executeAsync(
    `const [tokens, accounts, keys] = arguments;
     const done = arguments[arguments.length - 1];
     window.__velmora.invoke('secret_store_set', { name: 'tokens', value: JSON.stringify(tokens) })
       .then(() => window.__velmora.invoke('secret_store_status', {}))
       .then((status) => {
         localStorage.setItem(keys.accounts, JSON.stringify(accounts));
         localStorage.setItem(keys.active, accounts[0].accountId);
         localStorage.setItem(keys.onboarded, '1');
         done({ status });
       }, (error) => done({ error: String(error) }));`,
    [
      { [account.accountId]: signedIn.token },
      [account],
      { accounts: ACCOUNTS_KEY, active: ACTIVE_KEY, onboarded: ONBOARDED_KEY },
    ],
  );
  if (stored.error) throw new Error(`the protected store refused the token: ${stored.error}`);
  if (stored.status?.persistent !== true) throw new Error('the protected store does not keep tokens across a restart');
  await session.execute(`window.__beforeReload = true; location.reload(); return true;`);
  await waitFor(
    async () =>
      session
        .execute(
          `return window.__beforeReload !== true && Number(document.querySelector('.email-list')?.dataset.rowCount ?? 0) > 0;`,
        )
        .catch(() => false),
    { what: 'the inbox after signing in', timeoutMs: 30_000 },
  );
  await waitFor(async () => (await cachedRows(session, account.accountId).catch(() => 0)) > 0, {
    what: "the inbox in the page's cache",
    timeoutMs: 30_000,
  });
}

// Opens the inbox's row `index` with a click, as the user would (scrolled into view first), and
// waits until its subject is shown and its message frame has loaded and painted twice: the time
// from the click, measured in the page, or the reason it did not open.
export function openRow(session, index) {
  return session.executeAsync(
    `const index = arguments[0];
     const done = arguments[arguments.length - 1];
     let tries = 0;
     const find = () => {
       const row = document.querySelector('.email-row[data-index="' + index + '"]');
       if (row) return open(row);
       // The list draws only the rows near its view: bring the drawn row nearest to the one wanted
       // in (upwards too: a second pass starts again from the top) and look again.
       const rows = document.querySelectorAll('.email-row');
       if (++tries > 60 || rows.length === 0) return done({ error: 'no row ' + index });
       if (index < Number(rows[0].dataset.index)) rows[0].scrollIntoView({ block: 'end' });
       else rows[rows.length - 1].scrollIntoView({ block: 'start' });
       requestAnimationFrame(() => requestAnimationFrame(find));
     };
     const open = (row) => {
       row.scrollIntoView({ block: 'nearest' });
       const subject = row.querySelector('.email-row__subject')?.textContent ?? '';
       if (document.querySelector('.reading-subject__text')?.textContent === subject) return done({ error: 'already open' });
       const start = performance.now();
       let waiting = false;
       const check = () => {
         const frame = document.querySelector('iframe.email-frame');
         if (waiting || document.querySelector('.reading-subject__text')?.textContent !== subject || !frame || frame.title !== subject) return;
         waiting = true;
         observer.disconnect();
         frame.addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(() =>
           done({ ms: performance.now() - start, subject }))), { once: true });
       };
       const observer = new MutationObserver(check);
       observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
       setTimeout(() => { observer.disconnect(); done({ error: subject + ' not shown within 10 s' }); }, 10000);
       row.querySelector('.email-row__open').click();
     };
     find();`,
    [index],
  );
}

// The rows the comparison opens: every other one from the top. The page fetches the rows beside
// an open message ahead, so rows next to each other would mostly open from the cache; every other
// row is one the page has not fetched yet.
export function rowsToOpen(count) {
  return Array.from({ length: count }, (_, i) => 2 * i);
}

// Opens the inbox rows at `indexes` one after another; the times of those that opened.
export async function openMessages(session, indexes) {
  const times = [];
  const problems = [];
  for (const i of indexes) {
    const result = await openRow(session, i);
    if (result.ms !== undefined) times.push(result.ms);
    else problems.push(result.error);
    await sleep(200);
  }
  return { times, problems };
}

// The page's view of the window: its size in CSS pixels.
export function viewport(session) {
  return session.execute(`return innerWidth + '×' + innerHeight;`);
}
