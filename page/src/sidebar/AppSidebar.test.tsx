import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Folder } from '../../../types/dedi';
import type { AccountSummary } from '../api/api';
import { AppSidebar, type AppSidebarProps } from './AppSidebar';

function folder(name: string, extra: Partial<Folder> = {}): Folder {
  return { name, displayName: name, messageCount: 0, unreadCount: 0, children: [], ...extra };
}

const ADA: AccountSummary = {
  email: 'ada@corvane.test',
  accountId: 'acc-ada',
  active: true,
  photo: '',
  name: 'Ada',
  unreadCount: 0,
};
const GRACE: AccountSummary = { ...ADA, email: 'grace@corvane.test', accountId: 'acc-grace', active: false, name: '' };

// A service tree without drafts, with an archive, a spam-role folder and two folders of the user's.
const SERVICE_FOLDERS = [
  folder('INBOX', { role: 'inbox', unreadCount: 3 }),
  folder('Junk', { role: 'junk', displayName: 'Spam' }),
  folder('Sent', { role: 'sent' }),
  folder('Trash', { role: 'trash' }),
  folder('Archive', { role: 'archive' }),
  folder('Bulk', { role: 'spam', displayName: 'Bulk' }),
  folder('inbox'),
  folder('Projects'),
];

function renderSidebar(props: Partial<AppSidebarProps> = {}) {
  const all: AppSidebarProps = {
    folders: SERVICE_FOLDERS,
    labels: [],
    currentFolder: 'INBOX',
    user: { email: ADA.email, name: 'Ada Lovelace' },
    quota: null,
    accounts: [ADA, GRACE],
    activeView: 'dedi',
    onSelectFolder: vi.fn(),
    onCompose: vi.fn(),
    onOpenHelp: vi.fn(),
    onOpenSettings: vi.fn(),
    onOpenCleanup: vi.fn(),
    onSwitchAccount: vi.fn(() => Promise.resolve()),
    onRemoveAccount: vi.fn(() => Promise.resolve()),
    ...props,
  };
  const view = render(<AppSidebar {...all} />);
  return {
    ...view,
    props: all,
    rerenderWith: (next: Partial<AppSidebarProps>) => view.rerender(<AppSidebar {...all} {...next} />),
  };
}

function namesIn(list: Element): string[] {
  return [...list.querySelectorAll(':scope > li > .folder-tree__row > .folder-item .folder-item__name')].map(
    (element) => element.textContent ?? '',
  );
}

const folderList = () => screen.getByRole('navigation', { name: 'Mail folders' });
const section = (heading: string) => screen.getByRole('heading', { name: heading }).parentElement!;
const railButton = (email: string) =>
  within(screen.getByRole('navigation', { name: 'Accounts' })).getByRole('button', {
    name: new RegExp(email.split('@')[0]!, 'i'),
  });
const dialog = () => screen.queryByRole('dialog');

afterEach(() => {
  vi.restoreAllMocks();
});

describe('AppSidebar folder sections', () => {
  it('lists the standard folders by role, filling in drafts, with the service archive after trash', () => {
    renderSidebar();
    const standard = folderList().querySelector(':scope > ul.folder-tree')!;
    expect(namesIn(standard)).toEqual(['Inbox', 'Favorites', 'Junk', 'Sent', 'Drafts', 'Trash', 'Archive']);
  });

  it('lists every other folder under Folders: the spam-role one, a role-less "inbox" read as Inbox, Projects as it is', () => {
    renderSidebar();
    expect(namesIn(section('Folders').querySelector('ul')!)).toEqual(['Spam', 'Inbox', 'Projects']);
  });

  it('leaves out the Folders and Labels headings when there is nothing to list, and the archive when the service has none', () => {
    renderSidebar({ folders: [folder('INBOX', { role: 'inbox' })] });
    expect(screen.queryByRole('heading', { name: 'Folders' })).toBeNull();
    expect(screen.queryByRole('heading', { name: 'Labels' })).toBeNull();
    expect(namesIn(folderList().querySelector('ul')!)).toEqual([
      'Inbox',
      'Favorites',
      'Junk',
      'Sent',
      'Drafts',
      'Trash',
    ]);
  });

  it('selects folders and labels, marking the current one', () => {
    const { props } = renderSidebar({
      labels: [{ id: 7, name: 'Receipts', color: '#00aa00' }],
      currentFolder: '__label_7',
    });
    const labels = section('Labels');
    const receipts = within(labels).getByRole('button', { name: 'Receipts' });
    expect(receipts.classList.contains('is-active')).toBe(true);
    expect(folderList().querySelector('.folder-item.is-active')).toBe(receipts);
    fireEvent.click(within(section('Folders')).getByRole('button', { name: /^Projects/ }));
    fireEvent.click(receipts);
    expect(props.onSelectFolder).toHaveBeenNthCalledWith(1, 'Projects');
    expect(props.onSelectFolder).toHaveBeenNthCalledWith(2, '__label_7');
  });

  it('marks no folder outside the mail view', () => {
    renderSidebar({ currentFolder: null, activeView: 'settings' });
    expect(folderList().querySelector('.is-active')).toBeNull();
  });
});

describe('AppSidebar profile and footer', () => {
  it('shows the profile by name and address and opens settings from it', () => {
    const { props } = renderSidebar();
    // Heard as what it is, then whose it is, as it reads.
    const profile = screen.getByRole('button', { name: 'Profile Ada Lovelace ada@corvane.test' });
    expect(profile.textContent).toBe('Ada Lovelace ada@corvane.test');
    expect(profile.querySelector<HTMLElement>('[data-initial]')?.dataset.initial).toBe('A');
    fireEvent.click(profile);
    expect(props.onOpenSettings).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['an address only', { email: 'grace@corvane.test', name: '' }, 'G', 'grace@corvane.test'],
    ['nothing at all', null, '?', 'Workspace'],
  ])('with %s shows the fallbacks', (_case, user, initial, text) => {
    renderSidebar({ user, accounts: [] });
    const profile = screen.getByRole('button', { name: `Profile ${text}` });
    expect(profile.textContent).toBe(text);
    expect(profile.querySelector<HTMLElement>('[data-initial]')?.dataset.initial).toBe(initial);
  });

  it('composes from the compose button', () => {
    const { props } = renderSidebar();
    fireEvent.click(screen.getByRole('button', { name: 'Compose email' }));
    expect(props.onCompose).toHaveBeenCalledTimes(1);
  });

  it('offers the admin panel only to those who have one', () => {
    const { rerenderWith } = renderSidebar();
    expect(screen.queryByRole('link', { name: 'Admin panel' })).toBeNull();
    rerenderWith({ user: { email: ADA.email, name: 'Ada', adminPortalAvailable: true } });
    const link = screen.getByRole('link', { name: 'Admin panel' });
    expect(link.getAttribute('href')).toMatch(/^https?:\/\/[^/]+.*\/admin\/from-webmail$/);
  });

  it('shows the rail and keeps Help and Settings there, or without the rail while impersonating, in the footer', () => {
    const { rerenderWith, props } = renderSidebar();
    expect(screen.getByRole('navigation', { name: 'Accounts' })).toBeTruthy();
    expect(document.querySelectorAll('.sidebar__footer .folder-item')).toHaveLength(2); // language, log out
    expect(document.body.classList.contains('has-account-rail')).toBe(true);

    rerenderWith({
      user: { email: ADA.email, name: 'Ada', impersonator: { email: 'admin@corvane.test', name: 'Admin' } },
      activeView: 'help',
    });
    expect(screen.queryByRole('navigation', { name: 'Accounts' })).toBeNull();
    expect(document.body.classList.contains('has-account-rail')).toBe(false);
    expect(screen.getByRole('status').textContent).toContain('Viewing as ada@corvane.test');
    expect(screen.getByRole('link', { name: 'Exit' }).getAttribute('href')).toMatch(/\/impersonation\/exit$/);
    const footer = document.querySelector('.sidebar__footer')!;
    const help = within(footer as HTMLElement).getByRole('button', { name: 'Help' });
    expect(help.classList.contains('is-active')).toBe(true);
    fireEvent.click(help);
    fireEvent.click(within(footer as HTMLElement).getByRole('button', { name: 'Settings' }));
    expect(props.onOpenHelp).toHaveBeenCalledTimes(1);
    expect(props.onOpenSettings).toHaveBeenCalledTimes(1);
  });

  it('shows the storage warning and the root’s note after the folders, where they give way to them, above the compose button', () => {
    const { props } = renderSidebar({
      quota: { limitBytes: 1024, usedPercent: 95 },
      footerNote: <p className="probe-note">note</p>,
    });
    const scroll = document.querySelector('.sidebar__scroll')!;
    expect([...scroll.children].map((child) => child.className)).toEqual(['folder-list', 'sidebar__notes']);
    const notes = document.querySelector('.sidebar__notes')!;
    expect([...notes.children].map((child) => child.className.split(' ')[0])).toEqual(['quota-warning', 'probe-note']);
    const bottom = document.querySelector('.sidebar__bottom')!;
    expect([...bottom.children].map((child) => child.className.split(' ')[0])).toEqual(['btn', 'sidebar__footer']);
    expect(scroll.nextElementSibling).toBe(bottom);
    fireEvent.click(screen.getByRole('button', { name: 'More' }));
    expect(props.onOpenCleanup).toHaveBeenCalledTimes(1);
  });
});

describe('AppSidebar switching accounts', () => {
  it('switches to another account and ignores the active one', () => {
    const { props } = renderSidebar();
    fireEvent.click(railButton(ADA.email));
    expect(props.onSwitchAccount).not.toHaveBeenCalled();
    fireEvent.click(railButton(GRACE.email));
    expect(props.onSwitchAccount).toHaveBeenCalledWith(GRACE.email);
  });

  it('says so under the profile when switching fails, and clears it on the next attempt', async () => {
    let fail = true;
    const onSwitchAccount = vi.fn(() => (fail ? Promise.reject(new Error('boom')) : new Promise<void>(() => {})));
    renderSidebar({ onSwitchAccount });
    await act(async () => {
      fireEvent.click(railButton(GRACE.email));
    });
    expect(screen.getByRole('alert').textContent).toBe('Could not switch accounts. Please try again.');
    expect(screen.getByRole('alert').classList.contains('account-menu__error')).toBe(true);
    fail = false;
    await act(async () => {
      fireEvent.click(railButton(GRACE.email));
    });
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('treats a switch that throws at once like one that fails later', () => {
    renderSidebar({
      onSwitchAccount: () => {
        throw new Error('boom');
      },
    });
    fireEvent.click(railButton(GRACE.email));
    expect(screen.getByRole('alert').textContent).toBe('Could not switch accounts. Please try again.');
  });
});

describe('AppSidebar removing an account', () => {
  const SWITCHING = 'Removing the active account will switch to another signed-in mailbox.';

  it.each([
    ['the active one of several', [ADA, GRACE], ADA.email, `Remove ada@corvane.test from this browser? ${SWITCHING}`],
    ['another one', [ADA, GRACE], GRACE.email, 'Remove grace@corvane.test from this browser?'],
    ['the only one', [ADA], ADA.email, 'Remove ada@corvane.test from this browser?'],
  ])('asks before removing %s', (_case, accounts, email, message) => {
    renderSidebar({ accounts });
    fireEvent.contextMenu(railButton(email));
    const modal = screen.getByRole('dialog', { name: 'Remove account' });
    expect(modal.querySelector('.confirm-modal__message')!.textContent).toBe(message);
    expect(within(modal).getByRole('button', { name: 'Remove account' })).toBeTruthy();
  });

  it('removes after the confirmation, busy while it runs, and a second confirmation is ignored', async () => {
    let finish!: () => void;
    const onRemoveAccount = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    renderSidebar({ onRemoveAccount });
    fireEvent.contextMenu(railButton(GRACE.email));
    const confirm = within(dialog()!).getByRole('button', { name: 'Remove account' }) as HTMLButtonElement;
    await act(async () => {
      fireEvent.click(confirm);
      fireEvent.click(confirm);
    });
    expect(onRemoveAccount).toHaveBeenCalledTimes(1);
    expect(onRemoveAccount).toHaveBeenCalledWith(GRACE.email);
    expect(confirm.disabled).toBe(true);
    // Neither Escape nor another removal request interrupts it.
    fireEvent.keyDown(document.body, { key: 'Escape' });
    fireEvent.contextMenu(railButton(ADA.email));
    expect(dialog()!.textContent).toContain('grace@corvane.test');
    await act(async () => finish());
    expect(dialog()).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('says so under the profile when removal fails', async () => {
    renderSidebar({ onRemoveAccount: () => Promise.reject(new Error('offline')) });
    fireEvent.contextMenu(railButton(GRACE.email));
    await act(async () => {
      fireEvent.click(within(dialog()!).getByRole('button', { name: 'Remove account' }));
    });
    expect(dialog()).toBeNull();
    expect(screen.getByRole('alert').textContent).toBe('Could not remove the account. Please try again.');
  });

  it('cancels without removing', () => {
    const { props } = renderSidebar();
    fireEvent.contextMenu(railButton(GRACE.email));
    fireEvent.click(within(dialog()!).getByRole('button', { name: 'Cancel' }));
    expect(dialog()).toBeNull();
    expect(props.onRemoveAccount).not.toHaveBeenCalled();
  });
});

describe('AppSidebar logging out of all accounts', () => {
  it.each([
    ['several', [ADA, GRACE], 'All 2 signed-in mailboxes will be signed out on this device.'],
    ['one', [ADA], 'You will be signed out on this device and will need your password to get back in.'],
  ])('with %s accounts asks first, then sends the log-out event once', (_case, accounts, message) => {
    const logout = vi.fn();
    window.addEventListener('velmora:logout', logout);
    try {
      renderSidebar({ accounts });
      fireEvent.click(screen.getByRole('button', { name: 'Log out all accounts' }));
      const modal = screen.getByRole('dialog', { name: 'Log out all accounts?' });
      expect(modal.querySelector('.confirm-modal__message')!.textContent).toBe(message);
      expect(logout).not.toHaveBeenCalled();
      fireEvent.click(within(modal).getByRole('button', { name: 'Log out' }));
      expect(logout).toHaveBeenCalledTimes(1);
      expect(dialog()).toBeNull();
    } finally {
      window.removeEventListener('velmora:logout', logout);
    }
  });

  it('sends nothing when cancelled', () => {
    const logout = vi.fn();
    window.addEventListener('velmora:logout', logout);
    try {
      renderSidebar();
      fireEvent.click(screen.getByRole('button', { name: 'Log out all accounts' }));
      fireEvent.keyDown(document.body, { key: 'Escape' });
      expect(dialog()).toBeNull();
      expect(logout).not.toHaveBeenCalled();
    } finally {
      window.removeEventListener('velmora:logout', logout);
    }
  });
});
