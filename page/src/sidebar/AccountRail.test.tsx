import { fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { AccountSummary } from '../api/api';
import { AccountRail, type AccountRailProps } from './AccountRail';

function summary(n: number, extra: Partial<AccountSummary> = {}): AccountSummary {
  return {
    email: `user${n}@corvane.test`,
    accountId: `acc-${n}`,
    active: n === 1,
    photo: '',
    name: '',
    unreadCount: 0,
    ...extra,
  };
}

function many(count: number): AccountSummary[] {
  return Array.from({ length: count }, (_, i) => summary(i + 1));
}

function showRail(props: Partial<AccountRailProps> = {}) {
  const all: AccountRailProps = {
    accounts: many(2),
    user: { email: 'user1@corvane.test', name: '' },
    activeView: 'dedi',
    onSelectAccount: vi.fn(),
    onRequestRemove: vi.fn(),
    onOpenHelp: vi.fn(),
    onOpenSettings: vi.fn(),
    ...props,
  };
  return { ...render(<AccountRail {...all} />), props: all };
}

const rail = () => screen.getByRole('navigation', { name: 'Accounts' });
const accountButtons = () => [...rail().querySelectorAll<HTMLButtonElement>('button.rail-account')];

describe('AccountRail', () => {
  it.each([
    [11, 10, false],
    [10, 10, false],
    [9, 9, true],
    [1, 1, true],
  ])('with %i accounts shows %i buttons (add link: %s)', (count, buttons, add) => {
    showRail({ accounts: many(count) });
    expect(accountButtons()).toHaveLength(buttons);
    const link = rail().querySelector('a.rail-add');
    expect(link !== null).toBe(add);
    if (link) {
      expect(link.getAttribute('href')).toBe('/login?mode=mail&add=1');
      expect(link.getAttribute('aria-label')).toBe('Add account');
    }
  });

  it.each([
    [0, null],
    [1, '1'],
    [99, '99'],
    [100, '99+'],
    [2500, '99+'],
  ])('an account with %i unread shows %s', (unread, badge) => {
    showRail({ accounts: [summary(1), summary(2, { unreadCount: unread })] });
    const element = accountButtons()[1]!.querySelector('.rail-badge');
    expect(element?.textContent ?? null).toBe(badge);
    if (element) expect(element.getAttribute('aria-label')).toBe(`${unread} unread`);
    // The button is heard with its name and the count.
    const name = unread > 0 ? `user2@corvane.test ${unread} unread` : 'user2@corvane.test';
    expect(screen.getByRole('button', { name })).toBe(accountButtons()[1]);
  });

  it('names each account in its tooltip, the address on a second line when there is a name', () => {
    showRail({ accounts: [summary(1, { name: '  Ada Lovelace ' }), summary(2)] });
    const [first, second] = [...rail().querySelectorAll('.rail-account')].map((b) => b.parentElement!);
    const firstTip = within(first!).getByRole('tooltip');
    expect(firstTip.textContent).toBe('Ada Lovelaceuser1@corvane.test');
    const initial = (item: HTMLElement) => item.querySelector<HTMLElement>('[data-initial]')?.dataset.initial;
    expect(initial(first!)).toBe('A');
    expect(within(second!).getByRole('tooltip').textContent).toBe('user2@corvane.test');
    expect(initial(second!)).toBe('U');
  });

  it('shows the photo, and the initial once the photo fails to load', () => {
    showRail({ accounts: [summary(1, { name: 'Ada', photo: 'https://avatars.example.test/ada.png' })] });
    const img = accountButtons()[0]!.querySelector('img')!;
    expect(img.getAttribute('src')).toBe('https://avatars.example.test/ada.png');
    fireEvent.error(img);
    expect(accountButtons()[0]!.querySelector('img')).toBeNull();
    expect(accountButtons()[0]!.querySelector<HTMLElement>('[data-initial]')?.dataset.initial).toBe('A');
  });

  it('marks the active account: the marked entry, else the user, else the first', () => {
    const { unmount } = showRail({ accounts: [summary(1, { active: false }), summary(2, { active: true })] });
    expect(accountButtons().map((b) => b.getAttribute('aria-current'))).toEqual([null, 'true']);
    unmount();
    const unmarked = [summary(1, { active: false }), summary(2, { active: false })];
    const second = showRail({ accounts: unmarked, user: { email: 'USER2@corvane.test ' } });
    expect(accountButtons()[1]!.classList.contains('is-active')).toBe(true);
    second.unmount();
    showRail({ accounts: unmarked, user: null });
    expect(accountButtons()[0]!.classList.contains('is-active')).toBe(true);
  });

  it('shows the user alone before the account summaries are known', () => {
    showRail({ accounts: [], user: { email: 'ada@corvane.test', name: 'Ada' } });
    expect(accountButtons()).toHaveLength(1);
    expect(accountButtons()[0]!.getAttribute('aria-current')).toBe('true');
    expect(screen.getByRole('button', { name: 'Ada' })).toBe(accountButtons()[0]);
  });

  it('switches on a click and asks for removal on a right click', () => {
    const { props } = showRail();
    fireEvent.click(accountButtons()[1]!);
    expect(props.onSelectAccount).toHaveBeenCalledWith('user2@corvane.test');
    const menu = fireEvent.contextMenu(accountButtons()[0]!);
    expect(menu).toBe(false); // the default menu is prevented
    expect(props.onRequestRemove).toHaveBeenCalledWith('user1@corvane.test');
  });

  it.each([
    ['the context-menu key', { key: 'ContextMenu' }],
    ['Shift+F10', { key: 'F10', shiftKey: true }],
  ])('asks for removal from the keyboard with %s', (_name, key) => {
    const { props } = showRail();
    fireEvent.keyDown(accountButtons()[1]!, { key: 'F10' });
    fireEvent.keyDown(accountButtons()[1]!, { key: 'Enter' });
    expect(props.onRequestRemove).not.toHaveBeenCalled();
    expect(fireEvent.keyDown(accountButtons()[1]!, key)).toBe(false);
    expect(props.onRequestRemove).toHaveBeenCalledExactlyOnceWith('user2@corvane.test');
  });

  it('opens help and settings, marking the one shown', () => {
    const { props } = showRail({ activeView: 'settings' });
    const help = screen.getByRole('button', { name: 'Help' });
    const settings = screen.getByRole('button', { name: 'Settings' });
    expect(settings.classList.contains('is-active')).toBe(true);
    expect(help.classList.contains('is-active')).toBe(false);
    fireEvent.click(help);
    fireEvent.click(settings);
    expect(props.onOpenHelp).toHaveBeenCalledTimes(1);
    expect(props.onOpenSettings).toHaveBeenCalledTimes(1);
  });

  it('marks the body exactly while it is shown', () => {
    const { unmount } = showRail();
    expect(document.body.classList.contains('has-account-rail')).toBe(true);
    unmount();
    expect(document.body.classList.contains('has-account-rail')).toBe(false);
  });
});
