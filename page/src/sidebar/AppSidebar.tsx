// The left column of the mail view: the account rail and the sidebar (profile, folders, labels,
// the storage warning, compose and the footer). It holds no mail data; the controller passes the
// folders, labels, user, quota and account summaries and performs what the callbacks ask. What it
// does own is the confirmation of removing a mailbox and of logging out of all of them, and the
// texts of their failures.
import { useId, useRef, useState, type ReactNode } from 'react';
import type { Folder, Label, Quota } from '../../../types/dedi';
import { translate, useLocale } from '../core/locale';
import { pageEvents, sendPageEvent } from '../core/pageEvents';
import type { AccountSummary } from '../api/api';
import { standardFolders } from '../core/folders';
import { accountBaseUrl } from '../session/accounts';
import { ConfirmModal } from '../ui/ConfirmModal';
import { useRovingFocus } from '../ui/focus';
import { Icon } from '../ui/Icon';
import { activeAddress, initialOf, listedAccounts, sameAddress, type SidebarUser } from './accountList';
import { AccountRail, type SidebarView } from './AccountRail';
import { FolderTreeItem, LabelFolderItem } from './FolderTreeItem';
import { LanguageMenu } from './LanguageMenu';
import { PhotoAvatar } from './PhotoAvatar';
import { QuotaWarning } from './QuotaWarning';

// The standard roles in the order the sidebar lists them.
export const SIDEBAR_ROLES = ['inbox', 'favorites', 'junk', 'sent', 'drafts', 'trash', 'archive'] as const;
const SIDEBAR_ROLE_SET: ReadonlySet<string> = new Set(SIDEBAR_ROLES);

export interface SidebarSections {
  standard: Folder[];
  others: Folder[];
}

// The standard folders by role (a role the service did not list is filled in with its built-in
// folder; archive has none), then every other folder of the list in its order — a folder whose
// role is not one of the sidebar's, such as spam, included.
export function sidebarSections(folders: readonly Folder[] | null | undefined): SidebarSections {
  const list = Array.isArray(folders) ? folders : [];
  const builtIn = standardFolders();
  const standard: Folder[] = [];
  for (const role of SIDEBAR_ROLES) {
    const folder = list.find((entry) => entry.role === role) ?? builtIn.find((entry) => entry.role === role);
    if (folder) standard.push(folder);
  }
  const others = list.filter((folder) => !folder.role || !SIDEBAR_ROLE_SET.has(folder.role));
  return { standard, others };
}

// The folder tree's own keys: Right opens a folded folder or goes to its first subfolder, Left
// folds an open one or goes up to its parent.
function folderTreeKey(event: KeyboardEvent, items: HTMLElement[], at: number): HTMLElement | 'handled' | null {
  if (event.key !== 'ArrowRight' && event.key !== 'ArrowLeft') return null;
  const item = items[at]!;
  const node = item.closest('.folder-tree__node');
  const chevron = node?.querySelector<HTMLButtonElement>(':scope > .folder-tree__row > .folder-item__chevron') ?? null;
  const open = chevron?.getAttribute('aria-expanded') === 'true';
  if (event.key === 'ArrowRight') {
    if (!chevron) return 'handled';
    if (!open) {
      chevron.click();
      return 'handled';
    }
    return node?.querySelector<HTMLElement>(':scope > .folder-tree > li .folder-item') ?? 'handled';
  }
  if (chevron && open) {
    chevron.click();
    return 'handled';
  }
  const parent = node?.parentElement?.closest('.folder-tree__node');
  return parent?.querySelector<HTMLElement>(':scope > .folder-tree__row > .folder-item') ?? 'handled';
}

export interface AppSidebarProps {
  folders: readonly Folder[];
  labels: readonly Label[];
  currentFolder: string | null;
  user: SidebarUser | null;
  quota: Pick<Quota, 'limitBytes' | 'usedPercent'> | null;
  accounts: readonly AccountSummary[];
  activeView: SidebarView;
  onSelectFolder: (name: string) => void;
  onCompose: () => void;
  onOpenHelp: () => void;
  onOpenSettings: () => void;
  onOpenCleanup: () => void;
  /** Not awaited; a rejection shows the switching failure. */
  onSwitchAccount: (email: string) => Promise<unknown> | void;
  /** Awaited while the confirmation shows busy; a rejection shows the removal failure. */
  onRemoveAccount: (email: string) => Promise<unknown> | void;
  /** A quiet note of the root's shown above the compose button (such as the token-store note). */
  footerNote?: ReactNode;
  /** Shown under the standard folders (the outbox while messages wait in it). */
  folderExtras?: ReactNode;
}

type Failure = 'switch' | 'remove' | null;

function failureText(failure: Failure): string | null {
  if (failure === 'switch') return translate('Could not switch accounts. Please try again.');
  if (failure === 'remove') return translate('Could not remove the account. Please try again.');
  return null;
}

// The service's own pages open in the system's browser (the page's external-link hook takes every
// http and https link), at the base address of the mailbox shown.
function servicePage(path: string): string {
  return `${accountBaseUrl()}${path}`;
}

export function AppSidebar({
  folders,
  labels,
  currentFolder,
  user,
  quota,
  accounts,
  activeView,
  onSelectFolder,
  onCompose,
  onOpenHelp,
  onOpenSettings,
  onOpenCleanup,
  onSwitchAccount,
  onRemoveAccount,
  footerNote,
  folderExtras,
}: AppSidebarProps) {
  useLocale();
  const [failure, setFailure] = useState<Failure>(null);
  const [pendingRemoval, setPendingRemoval] = useState<string | null>(null);
  const [busyEmail, setBusyEmail] = useState<string | null>(null);
  const [logoutOpen, setLogoutOpen] = useState(false);
  // Guards a second confirmation that arrives before the busy state has rendered.
  const busyRef = useRef(false);
  const profileLabelId = useId();
  const profileWhoId = useId();
  const [folderNav, setFolderNav] = useState<HTMLElement | null>(null);
  useRovingFocus(folderNav, {
    items: '.folder-item',
    orientation: 'vertical',
    preferred: ['.folder-item.is-active'],
    onKey: folderTreeKey,
  });

  const impersonating = !!user?.impersonator;
  const showRail = !impersonating;
  const listed = listedAccounts(accounts, user);
  const active = activeAddress(listed, user);
  const activeSummary = listed.find((account) => sameAddress(account.email, active)) ?? null;
  const { standard, others } = sidebarSections(folders);
  const labelList = Array.isArray(labels) ? labels : [];

  const profileName = user?.name?.trim() || (activeSummary?.name ?? '').trim();
  const profileEmail = user?.email?.trim() || activeSummary?.email || '';
  const profilePhoto = user?.photo || activeSummary?.photo || '';

  const switchTo = (email: string) => {
    if (sameAddress(email, active)) return;
    setFailure(null);
    const failed = () => setFailure('switch');
    try {
      Promise.resolve(onSwitchAccount(email)).catch(failed);
    } catch {
      failed();
    }
  };

  const requestRemoval = (email: string) => {
    if (busyRef.current) return;
    setPendingRemoval(email);
  };

  const confirmRemoval = async () => {
    const email = pendingRemoval;
    if (!email || busyRef.current) return;
    busyRef.current = true;
    setBusyEmail(email);
    setFailure(null);
    try {
      await onRemoveAccount(email);
    } catch {
      setFailure('remove');
    } finally {
      busyRef.current = false;
      setPendingRemoval(null);
      setBusyEmail(null);
    }
  };

  const removalIsActive = pendingRemoval !== null && sameAddress(pendingRemoval, active) && listed.length > 1;
  const removalMessage = pendingRemoval
    ? translate('Remove {email} from this browser?', { email: pendingRemoval }) +
      (removalIsActive ? ` ${translate('Removing the active account will switch to another signed-in mailbox.')}` : '')
    : '';

  const logoutMessage =
    listed.length > 1
      ? translate('All {n} signed-in mailboxes will be signed out on this device.', { n: listed.length })
      : translate('You will be signed out on this device and will need your password to get back in.');

  const error = failureText(failure);

  return (
    <>
      {showRail ? (
        <AccountRail
          accounts={accounts}
          user={user}
          activeView={activeView}
          onSelectAccount={switchTo}
          onRequestRemove={requestRemoval}
          onOpenHelp={onOpenHelp}
          onOpenSettings={onOpenSettings}
        />
      ) : null}
      <aside
        className={showRail ? 'panel panel--sidebar app-sidebar' : 'panel panel--sidebar app-sidebar is-alone'}
        aria-label={translate('Sidebar')}
        data-region="sidebar"
        tabIndex={-1}
      >
        <div className="sidebar__top">
          {impersonating ? (
            <div className="impersonation-banner" role="status">
              <span
                className="impersonation-banner__text"
                title={translate('Viewing as {email}', { email: profileEmail })}
              >
                {translate('Viewing as {email}', { email: profileEmail })}
              </span>
              <a
                className="impersonation-banner__exit"
                href={servicePage('/impersonation/exit')}
                target="_blank"
                rel="noopener noreferrer"
              >
                {translate('Exit')}
              </a>
            </div>
          ) : null}
          <span id={profileLabelId} hidden>
            {translate('Profile')}
          </span>
          <button
            type="button"
            className={activeView === 'settings' ? 'sidebar-profile is-active' : 'sidebar-profile'}
            aria-labelledby={`${profileLabelId} ${profileWhoId}-name${profileName && profileEmail ? ` ${profileWhoId}-email` : ''}`}
            onClick={onOpenSettings}
          >
            <PhotoAvatar
              className="avatar avatar--md avatar--accent sidebar-profile__avatar"
              photo={profilePhoto}
              initial={initialOf(profileName, profileEmail)}
            />
            <span className="sidebar-profile__who">
              <span className="sidebar-profile__name" id={`${profileWhoId}-name`}>
                {profileName || profileEmail || translate('Workspace')}
              </span>
              {/* Spaces between the lines, for whatever reads the text without the layout. */}
              {profileName && profileEmail ? ' ' : null}
              {profileName && profileEmail ? (
                <span className="sidebar-profile__email" id={`${profileWhoId}-email`}>
                  {profileEmail}
                </span>
              ) : null}
            </span>
          </button>
          {error ? (
            <p className="account-menu__error" role="alert">
              {error}
            </p>
          ) : null}
        </div>

        {/* The folders and, after them, the notes scroll together: the notes sit at the foot while
            there is room and give way to the folders when there is not. */}
        <div className="sidebar__scroll">
          <nav className="folder-list" aria-label={translate('Mail folders')} ref={setFolderNav} data-region-entry="">
            <ul className="folder-tree">
              {standard.map((folder) => (
                <FolderTreeItem
                  key={folder.name}
                  folder={folder}
                  currentFolder={currentFolder}
                  onSelectFolder={onSelectFolder}
                />
              ))}
            </ul>
            {folderExtras}
            <SidebarSection heading={translate('Folders')}>
              {others.map((folder) => (
                <FolderTreeItem
                  key={folder.name}
                  folder={folder}
                  currentFolder={currentFolder}
                  onSelectFolder={onSelectFolder}
                />
              ))}
            </SidebarSection>
            <SidebarSection heading={translate('Labels')}>
              {labelList.map((label) => (
                <LabelFolderItem
                  key={label.id}
                  label={label}
                  currentFolder={currentFolder}
                  onSelectFolder={onSelectFolder}
                />
              ))}
            </SidebarSection>
          </nav>
          <div className="sidebar__notes">
            <QuotaWarning quota={quota} onOpenCleanup={onOpenCleanup} />
            {footerNote}
          </div>
        </div>

        <div className="sidebar__bottom">
          <button type="button" className="btn btn--md btn--primary btn-compose" onClick={onCompose}>
            <Icon name="pencil" />
            {translate('Compose email')}
          </button>
          <ul className="sidebar__footer">
            <li>
              <LanguageMenu />
            </li>
            {user?.adminPortalAvailable ? (
              <li>
                <a
                  className="folder-item"
                  href={servicePage('/admin/from-webmail')}
                  target="_blank"
                  rel="noopener noreferrer"
                >
                  <Icon name="wrench-screwdriver" className="folder-item__icon" />
                  <span className="folder-item__name">{translate('Admin panel')}</span>
                </a>
              </li>
            ) : null}
            {showRail ? null : (
              <>
                <li>
                  <button
                    type="button"
                    className={activeView === 'help' ? 'folder-item is-active' : 'folder-item'}
                    aria-current={activeView === 'help' ? 'page' : undefined}
                    onClick={onOpenHelp}
                  >
                    <Icon name="chat-bubble-left-right" className="folder-item__icon" />
                    <span className="folder-item__name">{translate('Help')}</span>
                  </button>
                </li>
                <li>
                  <button
                    type="button"
                    className={activeView === 'settings' ? 'folder-item is-active' : 'folder-item'}
                    aria-current={activeView === 'settings' ? 'page' : undefined}
                    onClick={onOpenSettings}
                  >
                    <Icon name="cog" className="folder-item__icon" />
                    <span className="folder-item__name">{translate('Settings')}</span>
                  </button>
                </li>
              </>
            )}
            <li>
              <button type="button" className="folder-item folder-item--quiet" onClick={() => setLogoutOpen(true)}>
                <Icon name="arrow-uturn-left" className="folder-item__icon" />
                <span className="folder-item__name">{translate('Log out all accounts')}</span>
              </button>
            </li>
          </ul>
        </div>
      </aside>

      <ConfirmModal
        open={pendingRemoval !== null}
        title={translate('Remove account')}
        message={removalMessage}
        confirmLabel={translate('Remove account')}
        busy={busyEmail !== null}
        onConfirm={() => void confirmRemoval()}
        onCancel={() => {
          if (!busyRef.current) setPendingRemoval(null);
        }}
      />
      <ConfirmModal
        open={logoutOpen}
        title={translate('Log out all accounts?')}
        message={logoutMessage}
        confirmLabel={translate('Log out')}
        onConfirm={() => {
          setLogoutOpen(false);
          sendPageEvent(pageEvents.logout);
        }}
        onCancel={() => setLogoutOpen(false)}
      />
    </>
  );
}

// A headed list of folders or labels; nothing at all when it has none.
function SidebarSection({ heading, children }: { heading: string; children: ReactNode[] }) {
  if (children.length === 0) return null;
  return (
    <section className="sidebar__section">
      <h2 className="sidebar__heading-text">{heading}</h2>
      <ul className="folder-tree">{children}</ul>
    </section>
  );
}
