// The strip of signed-in mailboxes left of the sidebar: one button per mailbox (a click switches,
// a right click or the context-menu key offers removal), the add link while there is room, and Help and Settings at the
// foot. While it is shown the body carries has-account-rail, which the window chrome's drag areas
// and the sidebar's metrics follow.
import { useEffect, useId, type FocusEvent, type MouseEvent as ReactMouseEvent } from 'react';
import type { AccountSummary } from '../api/api';
import { translate, useLocale } from '../core/locale';
import { Icon } from '../ui/Icon';
import {
  RAIL_MAX_ACCOUNTS,
  activeAddress,
  initialOf,
  listedAccounts,
  sameAddress,
  unreadBadge,
  type SidebarUser,
} from './accountList';
import { PhotoAvatar } from './PhotoAvatar';

export const RAIL_BODY_CLASS = 'has-account-rail';
export const ADD_ACCOUNT_HREF = '/login?mode=mail&add=1';

export type SidebarView = 'dedi' | 'settings' | 'help';

export interface AccountRailProps {
  accounts: readonly AccountSummary[];
  user: SidebarUser | null;
  activeView: SidebarView;
  onSelectAccount: (email: string) => void;
  onRequestRemove: (email: string) => void;
  onOpenHelp: () => void;
  onOpenSettings: () => void;
}

// Tooltips are fixed to the window, so the scrolling account list cannot clip them; each is placed
// beside its item when the pointer or the focus arrives.
function placeTip(event: ReactMouseEvent<HTMLElement> | FocusEvent<HTMLElement>): void {
  const item = event.currentTarget;
  const tip = item.querySelector<HTMLElement>('.rail-tip');
  if (!tip) return;
  const box = item.getBoundingClientRect();
  tip.style.top = `${box.top + box.height / 2}px`;
  tip.style.left = `${box.right + 10}px`;
}

function Tip({ id, title, detail }: { id?: string; title: string; detail?: string }) {
  return (
    <span className="rail-tip" role="tooltip">
      <span className="rail-tip__title" id={id}>
        {title}
      </span>
      {detail ? <span className="rail-tip__detail">{detail}</span> : null}
    </span>
  );
}

export function AccountRail({
  accounts,
  user,
  activeView,
  onSelectAccount,
  onRequestRemove,
  onOpenHelp,
  onOpenSettings,
}: AccountRailProps) {
  useLocale();

  useEffect(() => {
    document.body.classList.add(RAIL_BODY_CLASS);
    return () => document.body.classList.remove(RAIL_BODY_CLASS);
  }, []);

  const prefix = useId();
  const tipId = (account: AccountSummary) => `${prefix}-name-${account.accountId || account.email}`;
  const badgeId = (account: AccountSummary) => `${prefix}-unread-${account.accountId || account.email}`;
  const listed = listedAccounts(accounts, user);
  const active = activeAddress(listed, user);
  const shown = listed.slice(0, RAIL_MAX_ACCOUNTS);

  return (
    <nav className="account-rail" aria-label={translate('Accounts')}>
      <ul className="account-rail__accounts">
        {shown.map((account) => {
          const isActive = sameAddress(account.email, active);
          const name = (account.name ?? '').trim();
          const unread = account.unreadCount > 0 ? account.unreadCount : 0;
          return (
            <li
              key={account.accountId || account.email}
              className="rail-item"
              onMouseEnter={placeTip}
              onFocus={placeTip}
            >
              <button
                type="button"
                className={isActive ? 'rail-account is-active' : 'rail-account'}
                aria-current={isActive ? 'true' : undefined}
                // Heard as the name, then the unread count the badge shows.
                aria-labelledby={unread > 0 ? `${tipId(account)} ${badgeId(account)}` : tipId(account)}
                onClick={() => onSelectAccount(account.email)}
                onContextMenu={(event) => {
                  event.preventDefault();
                  onRequestRemove(account.email);
                }}
                onKeyDown={(event) => {
                  // The context-menu key and Shift+F10 reach removal from the keyboard as the
                  // right click does with the pointer.
                  if (event.key === 'ContextMenu' || (event.key === 'F10' && event.shiftKey)) {
                    event.preventDefault();
                    onRequestRemove(account.email);
                  }
                }}
              >
                <PhotoAvatar
                  className="rail-account__avatar"
                  photo={account.photo}
                  initial={initialOf(account.name, account.email)}
                />
                {unread > 0 ? (
                  <span
                    className="rail-badge"
                    id={badgeId(account)}
                    aria-label={translate('{n} unread', { n: unread })}
                  >
                    {unreadBadge(unread)}
                  </span>
                ) : null}
              </button>
              <Tip id={tipId(account)} title={name || account.email} detail={name ? account.email : undefined} />
            </li>
          );
        })}
        {listed.length < RAIL_MAX_ACCOUNTS ? (
          <li className="rail-item" onMouseEnter={placeTip} onFocus={placeTip}>
            <a className="rail-add" href={ADD_ACCOUNT_HREF} aria-label={translate('Add account')}>
              <Icon name="plus" />
            </a>
            <Tip title={translate('Add account')} />
          </li>
        ) : null}
      </ul>
      <ul className="account-rail__actions">
        <li className="rail-item" onMouseEnter={placeTip} onFocus={placeTip}>
          <button
            type="button"
            className={activeView === 'help' ? 'rail-action is-active' : 'rail-action'}
            aria-label={translate('Help')}
            aria-current={activeView === 'help' ? 'page' : undefined}
            onClick={onOpenHelp}
          >
            <Icon name="question-mark-circle" />
          </button>
          <Tip title={translate('Help')} />
        </li>
        <li className="rail-item" onMouseEnter={placeTip} onFocus={placeTip}>
          <button
            type="button"
            className={activeView === 'settings' ? 'rail-action is-active' : 'rail-action'}
            aria-label={translate('Settings')}
            aria-current={activeView === 'settings' ? 'page' : undefined}
            onClick={onOpenSettings}
          >
            <Icon name="cog" />
          </button>
          <Tip title={translate('Settings')} />
        </li>
      </ul>
    </nav>
  );
}
