// The mail layout's frame until the mail controller takes its place: the signed-in mailboxes with
// the active one named, switching between them, and the add-account and sign-out links, which the
// root component handles like the mail screens' own links.
import { useEffect, useState } from 'react';
import { BrandLogotype } from '../core/BrandLogotype';
import { translate, useLocale } from '../core/locale';
import { pageEvents } from '../core/pageEvents';
import { activateAccount, activeAccountId, signedInAccounts, type AccountRecord } from '../session/accounts';
import { TokenStoreNote } from './TokenStoreNote';

function nameOf(account: AccountRecord): string {
  return typeof account.displayName === 'string' && account.displayName.trim() !== ''
    ? account.displayName.trim()
    : account.email;
}

function initialOf(account: AccountRecord): string {
  return (nameOf(account).trim()[0] ?? '?').toUpperCase();
}

function snapshot(): { accounts: AccountRecord[]; active: string | null } {
  return { accounts: signedInAccounts().map((entry) => entry.account), active: activeAccountId() };
}

export function MailFrame() {
  useLocale();
  const [state, setState] = useState(snapshot);

  useEffect(() => {
    const refresh = () => setState(snapshot());
    window.addEventListener(pageEvents.accountsUpdated, refresh);
    return () => window.removeEventListener(pageEvents.accountsUpdated, refresh);
  }, []);

  const active = state.accounts.find((a) => a.accountId === state.active) ?? state.accounts[0] ?? null;

  function choose(account: AccountRecord) {
    if (account.accountId === active?.accountId) return;
    if (activateAccount(account.accountId)) setState(snapshot());
  }

  return (
    <div className="app-shell mail-frame">
      <aside className="panel panel--sidebar mail-frame__sidebar">
        {active ? (
          <div className="mail-frame__profile">
            <span className="avatar avatar--md avatar--accent" aria-hidden="true">
              {initialOf(active)}
            </span>
            <span className="mail-frame__who">
              <span className="mail-frame__name">{nameOf(active)}</span>
              {nameOf(active) !== active.email ? <span className="mail-frame__email">{active.email}</span> : null}
            </span>
          </div>
        ) : null}
        <nav className="mail-frame__accounts" aria-label={translate('Mailboxes')}>
          <h2 className="sidebar__heading-text">{translate('Mailboxes')}</h2>
          {state.accounts.map((account) => {
            const isActive = account.accountId === active?.accountId;
            return (
              <button
                key={account.accountId}
                type="button"
                className={isActive ? 'mail-frame__account is-active' : 'mail-frame__account'}
                aria-current={isActive ? 'true' : undefined}
                onClick={() => choose(account)}
              >
                <span className="avatar avatar--sm" aria-hidden="true">
                  {initialOf(account)}
                </span>
                <span className="mail-frame__account-email">{account.email}</span>
              </button>
            );
          })}
          <a className="mail-frame__link" href="/login?mode=mail&add=1">
            <span className="mail-frame__link-icon" aria-hidden="true">
              +
            </span>
            {translate('Add account')}
          </a>
        </nav>
        <div className="mail-frame__foot">
          <TokenStoreNote />
          <a className="mail-frame__link mail-frame__link--quiet" href="/logout">
            {translate('Log out all accounts')}
          </a>
        </div>
      </aside>
      <main className="panel panel--main mail-frame__main">
        {active ? (
          <div className="mail-frame__welcome card">
            <BrandLogotype className="mail-frame__logotype" />
            <h1 className="mail-frame__title">{active.email}</h1>
            <p className="mail-frame__text">
              {translate('You are signed in. Your folders and messages will appear here.')}
            </p>
          </div>
        ) : null}
      </main>
    </div>
  );
}
