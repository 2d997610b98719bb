import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Address, Folder, MessageSummary } from '../../../types/dedi';
import { installColorScheme } from '../testing/media';
import { MessageList, ROW_HEIGHT, type MessageListProps } from './MessageList';

function address(name: string, email: string): Address {
  return { name, address: email, display: `${name} <${email}>`, displayShort: name || email };
}

function message(uid: number, overrides: Partial<MessageSummary> = {}): MessageSummary {
  return {
    uid,
    uuid: `00000000-0000-4000-8000-${String(uid).padStart(12, '0')}`,
    folder: 'INBOX',
    subject: `Subject ${uid}`,
    from: address(`Sender ${uid}`, `sender${uid}@corvane.test`),
    to: [address('Ada', 'ada@corvane.test')],
    date: new Date().toISOString(),
    isRead: true,
    isFlagged: false,
    hasAttachments: false,
    contentPreview: '',
    size: 10,
    ...overrides,
  };
}

function rows(count: number): MessageSummary[] {
  return Array.from({ length: count }, (_, i) => message(i + 1));
}

const folders: Folder[] = [
  { name: 'INBOX', displayName: 'Inbox', role: 'inbox', messageCount: 3, unreadCount: 1, children: [] },
  { name: 'Projects', displayName: 'Projects', messageCount: 0, unreadCount: 0, children: [] },
];

function props(overrides: Partial<MessageListProps> = {}): MessageListProps {
  return {
    messages: rows(3),
    selectedUid: null,
    loading: false,
    folderName: 'Inbox',
    page: 1,
    totalPages: 1,
    total: 3,
    unreadCount: 0,
    searchQuery: '',
    activeFilter: 'all',
    selectedUids: new Set<number>(),
    folders,
    currentFolder: 'INBOX',
    refreshing: false,
    showReadFilters: true,
    showRecipients: false,
    isDraftsFolder: false,
    onSelect: vi.fn(),
    onPageChange: vi.fn(),
    onSearch: vi.fn(),
    onFilterChange: vi.fn(),
    onSelectedUidsChange: vi.fn(),
    onBulkDelete: vi.fn(),
    onBulkSpam: vi.fn(),
    onBulkTrash: vi.fn(),
    onBulkMarkRead: vi.fn(),
    onBulkMarkUnread: vi.fn(),
    onBulkStar: vi.fn(),
    onBulkMove: vi.fn(),
    onToggleStar: vi.fn(),
    onRefresh: vi.fn(),
    onEditDraft: vi.fn(),
    ...overrides,
  };
}

function renderedRows(container: HTMLElement): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>('.email-row')];
}

// A stand-in IntersectionObserver whose intersections the test decides.
class FakeObserver {
  static all: FakeObserver[] = [];
  targets: Element[] = [];
  constructor(
    private readonly callback: IntersectionObserverCallback,
    readonly options: IntersectionObserverInit = {},
  ) {
    FakeObserver.all.push(this);
  }
  observe(target: Element) {
    this.targets.push(target);
  }
  unobserve() {}
  disconnect() {
    this.targets = [];
  }
  static show(visible: boolean) {
    for (const observer of FakeObserver.all) {
      const entries = observer.targets.map((target) => ({ isIntersecting: visible, target }));
      if (entries.length > 0)
        act(() => observer.callback(entries as unknown as IntersectionObserverEntry[], observer as never));
    }
  }
}

describe('MessageList header', () => {
  it.each([
    [1, '1 message'],
    [0, '0 messages'],
    [2, '2 messages'],
  ])('a total of %i reads "%s"', (total, text) => {
    const { container } = render(<MessageList {...props({ total })} />);
    expect(container.querySelector('.list-header__count')?.textContent).toBe(text);
  });

  it('groups the count as the system writes numbers, whatever language the application shows', () => {
    document.documentElement.setAttribute('lang', 'ru');
    const { container } = render(<MessageList {...props({ total: 12345 })} />);
    const count = container.querySelector('.list-header__count')?.textContent;
    expect(count).toBe(`${new Intl.NumberFormat().format(12345)} messages`);
    if (new Intl.NumberFormat().format(12345) !== new Intl.NumberFormat('ru').format(12345)) {
      expect(count).not.toContain(new Intl.NumberFormat('ru').format(12345));
    }
  });

  it('shows the folder name, marks drafts, and lets the window be dragged by its top row', () => {
    const { container } = render(<MessageList {...props({ folderName: 'drafts', isDraftsFolder: true })} />);
    expect(container.querySelector('.list-header__title')?.textContent).toBe('Drafts');
    expect(container.querySelector('.list-header')?.classList.contains('list-header--drafts')).toBe(true);
    expect(container.querySelector('.list-header__top')?.getAttribute('data-velmora-drag-region')).toBe('deep');
  });

  it('switches the theme to the opposite of the one shown', () => {
    installColorScheme(false);
    render(<MessageList {...props()} />);
    fireEvent.click(screen.getByRole('button', { name: 'Switch to dark mode' }));
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    const toLight = screen.getByRole('button', { name: 'Switch to light mode' });
    expect(toLight.querySelector('.icon--sun')).not.toBeNull();
    fireEvent.click(toLight);
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
  });

  it('refreshes on a click, but not while a refresh runs', () => {
    const onRefresh = vi.fn();
    const { rerender } = render(<MessageList {...props({ onRefresh })} />);
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    expect(onRefresh).toHaveBeenCalledTimes(1);
    rerender(<MessageList {...props({ onRefresh, refreshing: true })} />);
    const button = screen.getByRole('button', { name: 'Refresh' });
    expect(button.querySelector('.is-spinning')).not.toBeNull();
    fireEvent.click(button);
    expect(onRefresh).toHaveBeenCalledTimes(1);
  });
});

describe('MessageList search', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function type(text: string) {
    fireEvent.change(screen.getByPlaceholderText('Search messages…'), { target: { value: text } });
  }

  it('searches 400 ms after the last keystroke from the third character, and clearing ends the search', () => {
    const onSearch = vi.fn();
    render(<MessageList {...props({ onSearch })} />);
    type('a');
    act(() => {
      vi.advanceTimersByTime(200);
    });
    type('ab');
    act(() => {
      vi.advanceTimersByTime(1000);
    });
    // Two characters never search.
    expect(onSearch.mock.calls.every(([text]) => text === '')).toBe(true);
    onSearch.mockClear();

    type('abc');
    act(() => {
      vi.advanceTimersByTime(399);
    });
    type('abcd');
    act(() => {
      vi.advanceTimersByTime(399);
    });
    expect(onSearch).not.toHaveBeenCalled();
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(onSearch).toHaveBeenCalledExactlyOnceWith('abcd');

    type('');
    act(() => {
      vi.advanceTimersByTime(400);
    });
    expect(onSearch).toHaveBeenLastCalledWith('');
  });

  it("takes the controller's query whenever it changes", () => {
    const { rerender } = render(<MessageList {...props({ searchQuery: 'invoice' })} />);
    const input = screen.getByPlaceholderText('Search messages…') as HTMLInputElement;
    expect(input.value).toBe('invoice');
    rerender(<MessageList {...props({ searchQuery: '' })} />);
    expect(input.value).toBe('');
  });
});

describe('MessageList filters and selection', () => {
  it('shows the unread count on its tab only above 0', () => {
    const onFilterChange = vi.fn();
    const { rerender } = render(<MessageList {...props({ unreadCount: 0, onFilterChange })} />);
    expect(screen.getByRole('button', { name: 'Unread' })).toBeTruthy();
    rerender(<MessageList {...props({ unreadCount: 7, onFilterChange })} />);
    const unread = screen.getByRole('button', { name: 'Unread · 7' });
    expect(unread.className).toContain('btn--ghost');
    expect(screen.getByRole('button', { name: 'All' }).className).toContain('btn--tertiary is-active');
    fireEvent.click(unread);
    expect(onFilterChange).toHaveBeenCalledWith('unread');
  });

  it('has no filter row in drafts until something is selected', () => {
    const { container, rerender } = render(<MessageList {...props({ showReadFilters: false })} />);
    expect(container.querySelector('.list-filters')).toBeNull();
    rerender(<MessageList {...props({ showReadFilters: false, selectedUids: new Set([1]) })} />);
    expect(container.querySelector('.list-filters--selecting .bulk-bar')).not.toBeNull();
  });

  it('selects a row by its avatar without opening it', () => {
    const onSelect = vi.fn();
    const onSelectedUidsChange = vi.fn();
    const { container } = render(
      <MessageList {...props({ onSelect, onSelectedUidsChange, selectedUids: new Set([3]) })} />,
    );
    const row = renderedRows(container)[0] as HTMLElement;
    fireEvent.click(within(row).getByRole('button', { name: 'Select message' }));
    expect(onSelect).not.toHaveBeenCalled();
    expect([...(onSelectedUidsChange.mock.calls[0]?.[0] as Set<number>)].sort()).toEqual([1, 3]);
    // A selected row shows the check mark and deselects.
    const checked = renderedRows(container)[2] as HTMLElement;
    expect(checked.querySelector('.email-row__check-on')).not.toBeNull();
    fireEvent.click(within(checked).getByRole('button', { name: 'Deselect message' }));
    expect([...(onSelectedUidsChange.mock.calls[1]?.[0] as Set<number>)]).toEqual([]);
  });

  it('gives way to the bulk bar while a selection exists and comes back when it is cleared', () => {
    const onSelectedUidsChange = vi.fn();
    const { container, rerender } = render(<MessageList {...props({ onSelectedUidsChange })} />);
    expect(screen.getByRole('button', { name: 'All' })).toBeTruthy();
    rerender(<MessageList {...props({ onSelectedUidsChange, selectedUids: new Set([1, 2]) })} />);
    expect(screen.queryByRole('button', { name: 'All' })).toBeNull();
    expect(container.querySelector('.bulk-bar__count')?.textContent).toBe('2 selected');
    fireEvent.click(screen.getByRole('button', { name: 'Clear selection' }));
    expect(onSelectedUidsChange).toHaveBeenCalledWith(new Set());
    rerender(<MessageList {...props({ onSelectedUidsChange, selectedUids: new Set() })} />);
    expect(container.querySelector('.bulk-bar')).toBeNull();
    expect(screen.getByRole('button', { name: 'All' })).toBeTruthy();
  });

  it.each([
    ['every selected loaded row starred reads Unstar', [1, 2], [1, 2], 'Unstar', false],
    ['one selected row not starred reads Star', [1, 2], [1], 'Star', true],
    ['only unloaded rows selected reads Star', [99], [1, 2, 3], 'Star', true],
  ])('the bulk star with %s', (_label, selected, flagged, label, flag) => {
    const onBulkStar = vi.fn();
    const messages = rows(3).map((row) => ({ ...row, isFlagged: flagged.includes(row.uid) }));
    render(<MessageList {...props({ messages, onBulkStar, selectedUids: new Set([...selected, 99]) })} />);
    fireEvent.click(within(screen.getByRole('toolbar')).getByRole('button', { name: label }));
    expect(onBulkStar).toHaveBeenCalledWith(flag);
  });

  it('runs the bulk actions, and the more menu selects all or deletes', () => {
    const p = props({ selectedUids: new Set([2]) });
    render(<MessageList {...p} />);
    const bar = within(screen.getByRole('toolbar'));
    fireEvent.click(bar.getByRole('button', { name: 'Mark as read' }));
    fireEvent.click(bar.getByRole('button', { name: 'Mark as unread' }));
    fireEvent.click(bar.getByRole('button', { name: 'Report spam' }));
    fireEvent.click(bar.getByRole('button', { name: 'Move to Trash' }));
    expect(p.onBulkMarkRead).toHaveBeenCalledTimes(1);
    expect(p.onBulkMarkUnread).toHaveBeenCalledTimes(1);
    expect(p.onBulkSpam).toHaveBeenCalledTimes(1);
    expect(p.onBulkTrash).toHaveBeenCalledTimes(1);

    fireEvent.click(bar.getByRole('button', { name: 'Move to folder' }));
    expect(document.querySelector('.popover--bulk')).not.toBeNull();
    // Opening one menu closes the other.
    fireEvent.click(bar.getByRole('button', { name: 'More' }));
    expect(document.querySelector('.popover--bulk')).toBeNull();
    fireEvent.click(screen.getByRole('menuitem', { name: 'Select all' }));
    expect(p.onSelectedUidsChange).toHaveBeenCalledWith(new Set([1, 2, 3]));
    expect(screen.queryByRole('menu')).toBeNull();

    fireEvent.click(bar.getByRole('button', { name: 'Move to folder' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Projects' }));
    expect(p.onBulkMove).toHaveBeenCalledWith('Projects');
    expect(screen.queryByRole('menu')).toBeNull();

    fireEvent.click(bar.getByRole('button', { name: 'More' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Delete permanently' }));
    expect(p.onBulkDelete).toHaveBeenCalledTimes(1);
  });

  it('moves to the trash by deleting when there is no trash action', () => {
    const p = props({ selectedUids: new Set([2]), onBulkTrash: undefined });
    render(<MessageList {...p} />);
    fireEvent.click(screen.getByRole('button', { name: 'Move to Trash' }));
    expect(p.onBulkDelete).toHaveBeenCalledTimes(1);
  });
});

describe('MessageList rows', () => {
  it('marks the open and unread rows and opens a row on a click, a draft in compose', () => {
    const messages = [
      message(1, { isRead: false, hasAttachments: true, isFlagged: true }),
      message(2, { folder: 'Drafts', isDraft: true, id: 7, subject: '' }),
    ];
    const p = props({ messages, selectedUid: 1 });
    const { container } = render(<MessageList {...p} />);
    const [first, draft] = renderedRows(container) as [HTMLElement, HTMLElement];
    expect(first.className).toBe('email-row is-selected is-unread');
    expect(first.querySelector('.email-row__unread-dot')).not.toBeNull();
    expect(first.querySelector('.icon--paper-clip')).not.toBeNull();
    expect(first.querySelector('time')?.textContent).toBe('now');
    expect(draft.querySelector('.email-row__unread-dot')).toBeNull();
    expect(draft.querySelector('.email-row__subject')?.textContent).toBe('Untitled');

    fireEvent.click(first.querySelector('.email-row__subject') as HTMLElement);
    expect(p.onSelect).toHaveBeenCalledWith(1, 'INBOX');
    fireEvent.click(draft);
    expect(p.onEditDraft).toHaveBeenCalledWith(messages[1]);
    expect(p.onSelect).toHaveBeenCalledTimes(1);
  });

  it('stars from the row without opening it', () => {
    const p = props({ messages: [message(1, { isFlagged: true }), message(2)] });
    const { container } = render(<MessageList {...p} />);
    const [first, second] = renderedRows(container) as [HTMLElement, HTMLElement];
    fireEvent.click(within(first).getByRole('button', { name: 'Unstar' }));
    fireEvent.click(within(second).getByRole('button', { name: 'Star' }));
    expect(p.onToggleStar).toHaveBeenNthCalledWith(1, 1, 'INBOX');
    expect(p.onToggleStar).toHaveBeenNthCalledWith(2, 2, 'INBOX');
    expect(p.onSelect).not.toHaveBeenCalled();
  });

  it("names the list's folder for a row without one, and marks only the open row of the open folder", () => {
    const messages = [message(5, { folder: 'INBOX' }), message(5, { folder: 'Sent' }), message(6, { folder: '' })];
    const p = props({ messages, currentFolder: 'Projects', selectedUid: 5, selectedFolder: 'Sent' });
    const { container } = render(<MessageList {...p} />);
    const [inbox, sent, own] = renderedRows(container) as [HTMLElement, HTMLElement, HTMLElement];
    expect([inbox, sent].map((row) => row.classList.contains('is-selected'))).toEqual([false, true]);
    fireEvent.click(own.querySelector('.email-row__subject') as HTMLElement);
    expect(p.onSelect).toHaveBeenCalledWith(6, 'Projects');
    fireEvent.click(within(own).getByRole('button', { name: 'Star' }));
    expect(p.onToggleStar).toHaveBeenCalledWith(6, 'Projects');
  });

  it('shows the first recipient in sent mail', () => {
    const { container } = render(<MessageList {...props({ messages: [message(1)], showRecipients: true })} />);
    expect(container.querySelector('.email-row__sender')?.textContent).toBe('Ada');
  });

  it('shows a spinner while the first page loads, and an empty state without rows', () => {
    const { container, rerender } = render(<MessageList {...props({ messages: [], loading: true })} />);
    expect(container.querySelector('.email-list .spinner--md')).not.toBeNull();
    rerender(<MessageList {...props({ messages: [], loading: false })} />);
    expect(screen.getByText('All caught up')).toBeTruthy();
    expect(screen.getByText('No messages in this folder.')).toBeTruthy();
  });

  it('says when the list could not be loaded, never that the folder is empty, and tries again on request', () => {
    const onRetry = vi.fn();
    render(<MessageList {...props({ messages: [], loading: false, loadFailed: true, onRetry })} />);
    expect(screen.queryByText('All caught up')).toBeNull();
    expect(screen.getByRole('alert').textContent).toContain('Could not load messages');
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(onRetry).toHaveBeenCalledOnce();
  });

  it('keeps two rows of different folders with the same uid apart', () => {
    const messages = [message(5, { folder: 'INBOX' }), message(5, { folder: 'Sent', subject: 'Other' })];
    const { container } = render(<MessageList {...props({ messages })} />);
    expect(renderedRows(container).map((row) => row.querySelector('.email-row__subject')?.textContent)).toEqual([
      'Subject 5',
      'Other',
    ]);
  });

  it('puts only a window of 10,000 rows in the document', () => {
    const messages = rows(10_000);
    const { container } = render(<MessageList {...props({ messages, total: 10_000 })} />);
    const shown = renderedRows(container);
    expect(shown.length).toBeGreaterThan(5);
    expect(shown.length).toBeLessThan(60);
    expect(container.querySelector('.email-list__rows')?.getAttribute('style')).toContain(
      `height: ${10_000 * ROW_HEIGHT}px`,
    );
    expect(shown[0]?.querySelector('.email-row__subject')?.textContent).toBe('Subject 1');
  });

  it('keeps the focused row in the document while the list scrolls away from it', () => {
    const messages = rows(2000);
    const { container } = render(<MessageList {...props({ messages })} />);
    const firstOpen = renderedRows(container)[0]?.querySelector<HTMLButtonElement>('.email-row__open');
    firstOpen?.focus();
    expect(document.activeElement).toBe(firstOpen);
    const list = container.querySelector('.email-list') as HTMLElement;
    act(() => {
      list.scrollTop = 1000 * ROW_HEIGHT;
      fireEvent.scroll(list);
    });
    const subjects = renderedRows(container).map((row) => row.querySelector('.email-row__subject')?.textContent);
    expect(subjects).toContain('Subject 1000');
    expect(subjects).toContain('Subject 1');
    expect(document.activeElement).toBe(firstOpen);
    // The fade shows once the list is away from its top.
    expect(container.querySelector('.list-filter-fade')?.classList.contains('is-visible')).toBe(true);
  });

  it('scrolls the open message into view when it changes, and only then', () => {
    const messages = rows(2000);
    const scrollTo = vi.fn(function (this: HTMLElement, options: ScrollToOptions) {
      this.scrollTop = options.top ?? 0;
    });
    const original = Element.prototype.scrollTo;
    Element.prototype.scrollTo = scrollTo as unknown as typeof Element.prototype.scrollTo;
    try {
      const { container, rerender } = render(<MessageList {...props({ messages })} />);
      const list = container.querySelector('.email-list') as HTMLElement;
      // jsdom has no layout: give the list the size a browser would.
      Object.defineProperty(list, 'clientHeight', { configurable: true, value: 720 });
      Object.defineProperty(list, 'scrollHeight', { configurable: true, get: () => 2001 * ROW_HEIGHT });
      scrollTo.mockClear();
      // A row in view is left where it is.
      rerender(<MessageList {...props({ messages, selectedUid: 2 })} />);
      expect(scrollTo).not.toHaveBeenCalled();
      rerender(<MessageList {...props({ messages, selectedUid: 1500 })} />);
      expect(scrollTo).toHaveBeenCalled();
      act(() => {
        fireEvent.scroll(list);
      });
      const subjects = renderedRows(container).map((row) => row.querySelector('.email-row__subject')?.textContent);
      expect(subjects).toContain('Subject 1500');
      // New rows arriving later do not pull the list back to the open message.
      scrollTo.mockClear();
      act(() => {
        list.scrollTop = 0;
        fireEvent.scroll(list);
      });
      rerender(<MessageList {...props({ messages: [message(5000), ...messages], selectedUid: 1500 })} />);
      expect(scrollTo).not.toHaveBeenCalled();
    } finally {
      Element.prototype.scrollTo = original;
    }
  });
});

describe('MessageList paging', () => {
  const realObserver = window.IntersectionObserver;
  beforeEach(() => {
    FakeObserver.all = [];
    window.IntersectionObserver = FakeObserver as unknown as typeof IntersectionObserver;
  });
  afterEach(() => {
    window.IntersectionObserver = realObserver;
  });

  it('watches the sentinel through the list and asks once per rows array', () => {
    const onPageChange = vi.fn();
    const first = rows(3);
    const { container, rerender } = render(
      <MessageList {...props({ messages: first, totalPages: 3, onPageChange })} />,
    );
    // The spinner after the rows turns only while the end of the list is in view.
    expect(container.querySelector('.email-list__more .spinner')).toBeNull();
    expect(FakeObserver.all[0]?.options.root).toBe(container.querySelector('.email-list'));

    FakeObserver.show(true);
    expect(container.querySelector('.email-list__more .spinner')).not.toBeNull();
    FakeObserver.show(false);
    expect(container.querySelector('.email-list__more .spinner')).toBeNull();
    FakeObserver.show(true);
    expect(onPageChange).toHaveBeenCalledExactlyOnceWith(2);
    // The controller moves to page 2 before its rows arrive: still no second request.
    rerender(<MessageList {...props({ messages: first, page: 2, totalPages: 3, onPageChange })} />);
    FakeObserver.show(true);
    expect(onPageChange).toHaveBeenCalledTimes(1);

    // New rows: the sentinel, still in view, asks for the next page.
    rerender(<MessageList {...props({ messages: rows(6), page: 2, totalPages: 3, onPageChange })} />);
    expect(onPageChange).toHaveBeenLastCalledWith(3);
    expect(onPageChange).toHaveBeenCalledTimes(2);
  });

  it('asks for nothing while loading, and nothing after the last page', () => {
    const onPageChange = vi.fn();
    const messages = rows(3);
    const { container, rerender } = render(
      <MessageList {...props({ messages, loading: true, totalPages: 2, onPageChange })} />,
    );
    FakeObserver.show(true);
    expect(onPageChange).not.toHaveBeenCalled();
    rerender(<MessageList {...props({ messages, loading: false, page: 2, totalPages: 2, onPageChange })} />);
    expect(container.querySelector('.email-list__sentinel')).toBeNull();
    expect(container.querySelector('.email-list__more')).toBeNull();
    expect(onPageChange).not.toHaveBeenCalled();
  });

  it('after a failed page shows the failure instead of the sentinel, and asks for the same page again on request', () => {
    const onPageChange = vi.fn();
    const { container } = render(
      <MessageList {...props({ messages: rows(3), page: 1, totalPages: 3, pageFailed: true, onPageChange })} />,
    );
    expect(container.querySelector('.email-list__sentinel')).toBeNull();
    FakeObserver.show(true);
    expect(onPageChange).not.toHaveBeenCalled();
    expect(screen.getByRole('alert').textContent).toContain('Could not load more');
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(onPageChange).toHaveBeenCalledExactlyOnceWith(2);
  });

  it('pages by scroll position where there is no IntersectionObserver', () => {
    delete (window as { IntersectionObserver?: unknown }).IntersectionObserver;
    const onPageChange = vi.fn();
    render(<MessageList {...props({ totalPages: 2, onPageChange })} />);
    // Without layout everything is "in view": the first page is followed by the second.
    expect(onPageChange).toHaveBeenCalledExactlyOnceWith(2);
  });
});
