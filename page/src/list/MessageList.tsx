// The middle panel of the mail view: heading, search, read filters or the bulk bar, and the rows.
// It owns no mail: the controller passes the loaded rows, paging, the selection and the actions.
// Only the rows in view (and a few around them) are in the document, so long folders stay cheap.
import {
  defaultRangeExtractor,
  observeElementRect,
  useVirtualizer,
  type Range,
  type Rect,
  type Virtualizer,
} from '@tanstack/react-virtual';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type FocusEvent } from 'react';
import type { Folder, MessageSummary } from '../../../types/dedi';
import { translate, useLocale } from '../core/locale';
import { useRovingFocus } from '../ui/focus';
import { Icon, Spinner } from '../ui/Icon';
import { BulkBar } from './BulkBar';
import { folderDisplayName } from '../core/folders';
import { ListHeader } from './ListHeader';
import { MessageRow } from './MessageRow';
import { ScrollSentinel } from './ScrollSentinel';

export type ListFilter = 'all' | 'unread';

export interface MessageListProps {
  messages: readonly MessageSummary[];
  selectedUid: number | null;
  // The open message's folder: in mixed views two rows of different folders can share its uid.
  selectedFolder?: string | null;
  loading: boolean;
  // The list could not be loaded and there are no rows to show.
  loadFailed?: boolean;
  // The next page could not be loaded.
  pageFailed?: boolean;
  folderName: string | Folder;
  page: number;
  totalPages: number;
  total: number;
  unreadCount: number;
  searchQuery: string;
  activeFilter: ListFilter;
  selectedUids: ReadonlySet<number>;
  folders: readonly Folder[];
  currentFolder: string;
  refreshing: boolean;
  showReadFilters: boolean;
  showRecipients: boolean;
  isDraftsFolder: boolean;
  onSelect: (uid: number, folder: string) => void;
  onPageChange: (page: number) => void;
  onSearch: (text: string) => void;
  onFilterChange: (filter: ListFilter) => void;
  onSelectedUidsChange: (selection: ReadonlySet<number>) => void;
  onBulkDelete: () => void;
  onBulkSpam: () => void;
  onBulkTrash?: () => void;
  onBulkMarkRead: () => void;
  onBulkMarkUnread: () => void;
  onBulkStar: (flag: boolean) => void;
  onBulkMove: (folderName: string) => void;
  onToggleStar: (uid: number, folder: string) => void;
  onRefresh: () => void;
  // Loads the list again after it failed.
  onRetry?: () => void;
  onEditDraft?: (summary: MessageSummary) => void;
}

// Every row has this height (the style sheet does not set its own), so the virtualiser's estimate
// is exact and no row needs measuring.
export const ROW_HEIGHT = 72;
const OVERSCAN = 6;
// Where there is no layout (a hidden document, tests) the list assumes a window of this size.
const FALLBACK_RECT: Rect = { width: 360, height: 720 };
const SEARCH_DELAY_MS = 400;
export const SEARCH_MIN_CHARS = 3;
// A row's three controls; the arrows keep the column when they change rows.
const ROW_CONTROLS = ['email-row__check', 'email-row__open', 'email-row__star'] as const;
const ROW_ITEMS = ROW_CONTROLS.map((name) => `.${name}`).join(', ');

// Rows of different folders may share a uid in mixed views (favourites, labels), so the folder is
// part of the key; drafts without a uid go by their draft id.
export function rowKey(message: MessageSummary): string {
  const id = Number.isFinite(message.uid) ? String(message.uid) : `draft-${message.id ?? ''}`;
  return `${message.folder ?? ''}\u0000${id}`;
}

function observeRect(instance: Virtualizer<HTMLDivElement, HTMLDivElement>, report: (rect: Rect) => void) {
  return observeElementRect(instance, (rect) => report(rect.width === 0 && rect.height === 0 ? FALLBACK_RECT : rect));
}

function ListSearch({ query, onSearch }: { query: string; onSearch: (text: string) => void }) {
  const [text, setText] = useState(query);
  const latest = useRef(onSearch);
  latest.current = onSearch;

  // The controller's query wins whenever it changes (another folder clears it).
  useEffect(() => {
    setText(query);
  }, [query]);

  useEffect(() => {
    const timer = setTimeout(() => {
      latest.current(text.trim().length >= SEARCH_MIN_CHARS ? text : '');
    }, SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [text]);

  return (
    <div className="list-search">
      <Icon name="magnifying-glass" className="list-search__icon" />
      <input
        type="search"
        className="list-search__input"
        placeholder={translate('Search messages…')}
        aria-label={translate('Search messages…')}
        value={text}
        onChange={(event) => setText(event.target.value)}
      />
    </div>
  );
}

function FilterTabs({
  active,
  unreadCount,
  onChange,
}: {
  active: ListFilter;
  unreadCount: number;
  onChange: (filter: ListFilter) => void;
}) {
  const tab = (filter: ListFilter, label: string) => (
    <button
      type="button"
      className={`btn btn--sm list-filter ${active === filter ? 'btn--tertiary is-active' : 'btn--ghost'}`}
      aria-pressed={active === filter}
      onClick={() => onChange(filter)}
    >
      {label}
    </button>
  );
  return (
    <div className="list-filters__tabs">
      {tab('all', translate('All'))}
      {tab('unread', unreadCount > 0 ? `${translate('Unread')} · ${unreadCount}` : translate('Unread'))}
    </div>
  );
}

export function MessageList(props: MessageListProps) {
  useLocale();
  const { messages, selectedUids, selectedUid, page, totalPages, loading } = props;
  // Callbacks read the newest inputs through this, so they stay the same functions across renders
  // (the controller passes new ones each time) and unchanged rows are not drawn again.
  const latest = useRef(props);
  latest.current = props;
  const [scrollElement, setScrollElement] = useState<HTMLDivElement | null>(null);
  const scrollRef = useRef<HTMLDivElement | null>(null);
  const [scrolled, setScrolled] = useState(false);

  const keyIndex = useMemo(() => {
    const map = new Map<string, number>();
    messages.forEach((message, index) => map.set(rowKey(message), index));
    return map;
  }, [messages]);

  // A focused row stays in the document while it is scrolled out of view, so the keyboard focus
  // survives scrolling and new rows arriving.
  const focusedKey = useRef<string | null>(null);
  const focusedIndex = useRef(-1);
  focusedIndex.current = focusedKey.current === null ? -1 : (keyIndex.get(focusedKey.current) ?? -1);
  const rangeExtractor = useCallback(
    (range: Range) => {
      const indexes = defaultRangeExtractor(range);
      const focused = focusedIndex.current;
      if (focused < 0 || focused >= range.count || indexes.includes(focused)) return indexes;
      return [...indexes, focused].sort((a, b) => a - b);
    },
    // A new rows array can move the focused row, so the range is worked out again.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the rows are read through focusedIndex
    [messages],
  );
  // Stable per rows array: the virtualiser rebuilds its measurements when the key function changes.
  const getItemKey = useCallback(
    (index: number) => {
      const message = messages[index];
      return message ? rowKey(message) : index;
    },
    [messages],
  );

  const virtualizer = useVirtualizer<HTMLDivElement, HTMLDivElement>({
    count: messages.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => ROW_HEIGHT,
    getItemKey,
    overscan: OVERSCAN,
    initialRect: FALLBACK_RECT,
    observeElementRect: observeRect,
    rangeExtractor,
  });

  const setScrollRef = useCallback((element: HTMLDivElement | null) => {
    scrollRef.current = element;
    setScrollElement(element);
  }, []);

  const onRowsFocus = (event: FocusEvent<HTMLDivElement>) => {
    const row = (event.target as Element).closest<HTMLElement>('.email-row');
    const index = Number(row?.dataset.index);
    const message = Number.isInteger(index) ? messages[index] : undefined;
    focusedKey.current = message ? rowKey(message) : null;
  };
  const onRowsBlur = (event: FocusEvent<HTMLDivElement>) => {
    if (!event.currentTarget.contains(event.relatedTarget as Node | null)) focusedKey.current = null;
  };

  // Paging: at most one request per rows array, none while loading or after the last page. The
  // sentinel's visibility is kept so a request follows when the rows change under a visible one.
  const sentinelVisible = useRef(false);
  // The spinner after the last row turns only while that end is in view: an endless animation out
  // of sight still made the engine restyle the page every frame.
  const [endInView, setEndInView] = useState(false);
  const requestedFor = useRef<readonly MessageSummary[] | null>(null);
  const requestNextPage = useCallback(() => {
    const now = latest.current;
    if (!sentinelVisible.current || now.loading || now.page >= now.totalPages) return;
    if (requestedFor.current === now.messages) return;
    requestedFor.current = now.messages;
    now.onPageChange(now.page + 1);
  }, []);
  const onSentinelChange = useCallback(
    (visible: boolean) => {
      sentinelVisible.current = visible;
      setEndInView(visible);
      if (visible) requestNextPage();
    },
    [requestNextPage],
  );
  useEffect(() => {
    requestNextPage();
  }, [messages, loading, page, totalPages, requestNextPage]);

  // The open message is scrolled into view once when it changes (or when its row first arrives),
  // not again when later rows move it.
  const revealedUid = useRef<number | null>(null);
  useEffect(() => {
    if (selectedUid === null) {
      revealedUid.current = null;
      return;
    }
    if (revealedUid.current === selectedUid) return;
    const index = messages.findIndex((message) => message.uid === selectedUid);
    if (index < 0) return;
    revealedUid.current = selectedUid;
    const element = scrollRef.current;
    if (!element) return;
    const top = index * ROW_HEIGHT;
    const viewTop = element.scrollTop;
    const viewHeight = element.clientHeight || FALLBACK_RECT.height;
    if (top < viewTop || top + ROW_HEIGHT > viewTop + viewHeight) virtualizer.scrollToIndex(index, { align: 'auto' });
  }, [selectedUid, messages, virtualizer]);

  // The keyboard in the rows: one Tab stop; Up and Down (Home, End, Page Up and Page Down) change
  // rows in the same column, Left and Right move between a row's select box, the message and its
  // star. A row not in the document yet is scrolled to, and focused once it is drawn.
  const [rowsElement, setRowsElement] = useState<HTMLDivElement | null>(null);
  const rowsRef = useRef<HTMLDivElement | null>(null);
  const pendingFocus = useRef<{ index: number; control: string } | null>(null);
  const focusRow = (index: number, control: string): HTMLElement | 'handled' | null => {
    const target = rowsRef.current?.querySelector<HTMLElement>(`.email-row[data-index="${index}"] .${control}`);
    if (target) return target;
    if (index < 0 || index >= latest.current.messages.length) return null;
    pendingFocus.current = { index, control };
    virtualizer.scrollToIndex(index, { align: 'auto' });
    return 'handled';
  };
  useLayoutEffect(() => {
    const pending = pendingFocus.current;
    if (!pending) return;
    const target = rowsRef.current?.querySelector<HTMLElement>(
      `.email-row[data-index="${pending.index}"] .${pending.control}`,
    );
    if (!target) return;
    pendingFocus.current = null;
    target.focus();
  });
  const pageRows = () =>
    Math.max(1, Math.floor((scrollRef.current?.clientHeight || FALLBACK_RECT.height) / ROW_HEIGHT));
  useRovingFocus(rowsElement, {
    items: ROW_ITEMS,
    orientation: 'vertical',
    preferred: ['.email-row.is-selected .email-row__open', '.email-row__open'],
    onKey: (event) => {
      const target = event.target as HTMLElement;
      const row = target.closest<HTMLElement>('.email-row');
      const index = Number(row?.dataset.index);
      if (!row || !Number.isInteger(index)) return null;
      const control = ROW_CONTROLS.find((name) => target.classList.contains(name)) ?? 'email-row__open';
      const last = latest.current.messages.length - 1;
      const moves: Record<string, number> = {
        ArrowDown: Math.min(index + 1, last),
        ArrowUp: Math.max(index - 1, 0),
        Home: 0,
        End: last,
        PageDown: Math.min(index + pageRows(), last),
        PageUp: Math.max(index - pageRows(), 0),
      };
      const to = moves[event.key];
      if (to !== undefined) return to === index ? 'handled' : focusRow(to, control);
      if (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight') return null;
      const inRow = [...row.querySelectorAll<HTMLElement>(ROW_ITEMS)];
      const at = inRow.indexOf(target);
      const next = inRow[at + (event.key === 'ArrowRight' ? 1 : -1)];
      return next ?? 'handled';
    },
  });
  const setRowsRef = useCallback((element: HTMLDivElement | null) => {
    rowsRef.current = element;
    setRowsElement(element);
  }, []);

  const onScroll = () => {
    const element = scrollRef.current;
    if (element) setScrolled(element.scrollTop > 0);
  };

  // A row without a folder of its own is in the list's folder.
  const folderOf = (message: MessageSummary) => message.folder || latest.current.currentFolder;
  const onOpen = useCallback((message: MessageSummary) => {
    const { onEditDraft, onSelect } = latest.current;
    if (message.isDraft && onEditDraft) onEditDraft(message);
    else onSelect(message.uid, folderOf(message));
  }, []);
  const onToggleCheck = useCallback((uid: number) => {
    const next = new Set(latest.current.selectedUids);
    if (next.has(uid)) next.delete(uid);
    else next.add(uid);
    latest.current.onSelectedUidsChange(next);
  }, []);
  const onToggleStar = useCallback(
    (message: MessageSummary) => latest.current.onToggleStar(message.uid, folderOf(message)),
    [],
  );
  const isOpen = (message: MessageSummary) =>
    message.uid === selectedUid && (!props.selectedFolder || folderOf(message) === props.selectedFolder);

  // Starred only when at least one selected row is loaded and every loaded selected row is.
  const allFlagged = useMemo(() => {
    let seen = false;
    for (const message of messages) {
      if (!selectedUids.has(message.uid)) continue;
      if (!message.isFlagged) return false;
      seen = true;
    }
    return seen;
  }, [messages, selectedUids]);

  const selecting = selectedUids.size > 0;
  const showFilters = selecting || props.showReadFilters;

  let body;
  if (messages.length === 0) {
    body = loading ? (
      <div className="email-list__status">
        <Spinner size="md" />
      </div>
    ) : props.loadFailed ? (
      // Never "all caught up" when the mail could not be asked for: an offline user's mail is not gone.
      <div className="email-list__empty email-list__empty--failed" role="alert">
        <span className="email-list__empty-icon">
          <Icon name="exclamation-triangle" />
        </span>
        <p className="email-list__empty-title">{translate('Could not load messages')}</p>
        <p className="email-list__empty-text">{translate('Check your connection, then try again.')}</p>
        {props.onRetry ? (
          <button type="button" className="btn btn--sm btn--secondary email-list__retry" onClick={props.onRetry}>
            {translate('Try again')}
          </button>
        ) : null}
      </div>
    ) : (
      <div className="email-list__empty">
        <span className="email-list__empty-icon">
          <Icon name="inbox" />
        </span>
        <p className="email-list__empty-title">{translate('All caught up')}</p>
        <p className="email-list__empty-text">{translate('No messages in this folder.')}</p>
      </div>
    );
  } else {
    body = (
      <>
        <div
          className="email-list__rows"
          role="list"
          aria-label={folderDisplayName(props.folderName)}
          data-region-entry=""
          ref={setRowsRef}
          style={{ height: virtualizer.getTotalSize() }}
          onFocus={onRowsFocus}
          onBlur={onRowsBlur}
        >
          {virtualizer.getVirtualItems().map((item) => {
            const message = messages[item.index];
            if (!message) return null;
            return (
              <MessageRow
                key={item.key as string}
                message={message}
                index={item.index}
                setSize={messages.length}
                offset={item.start}
                height={ROW_HEIGHT}
                selected={isOpen(message)}
                checked={selectedUids.has(message.uid)}
                showRecipients={props.showRecipients}
                onOpen={onOpen}
                onToggleCheck={onToggleCheck}
                onToggleStar={onToggleStar}
              />
            );
          })}
        </div>
        {page < totalPages && props.pageFailed ? (
          // No sentinel here: the same page is asked for again only when the user says so.
          <div className="email-list__more email-list__more--failed" role="alert">
            <span>{translate('Could not load more')}</span>
            <button
              type="button"
              className="btn btn--sm btn--ghost email-list__retry"
              onClick={() => props.onPageChange(page + 1)}
            >
              {translate('Try again')}
            </button>
          </div>
        ) : page < totalPages ? (
          <>
            <ScrollSentinel root={scrollElement} onVisibleChange={onSentinelChange} />
            <div className="email-list__more">{endInView ? <Spinner size="sm" /> : null}</div>
          </>
        ) : null}
      </>
    );
  }

  return (
    <section className="panel panel--list" aria-label={translate('Messages')} data-region="list" tabIndex={-1}>
      <ListHeader
        folderName={props.folderName}
        total={props.total}
        refreshing={props.refreshing}
        isDraftsFolder={props.isDraftsFolder}
        onRefresh={props.onRefresh}
      />
      <ListSearch query={props.searchQuery} onSearch={props.onSearch} />
      {showFilters ? (
        <div className={`list-filters${selecting ? ' list-filters--selecting' : ''}`}>
          {selecting ? (
            <BulkBar
              count={selectedUids.size}
              allFlagged={allFlagged}
              folders={props.folders}
              currentFolder={props.currentFolder}
              onClear={() => props.onSelectedUidsChange(new Set())}
              onSelectAll={() => props.onSelectedUidsChange(new Set(messages.map((message) => message.uid)))}
              onMarkRead={props.onBulkMarkRead}
              onMarkUnread={props.onBulkMarkUnread}
              onStar={props.onBulkStar}
              onMove={props.onBulkMove}
              onSpam={props.onBulkSpam}
              onTrash={props.onBulkTrash ?? props.onBulkDelete}
              onDelete={props.onBulkDelete}
            />
          ) : (
            <FilterTabs active={props.activeFilter} unreadCount={props.unreadCount} onChange={props.onFilterChange} />
          )}
        </div>
      ) : null}
      <div className="email-list__frame">
        <div className={`list-filter-fade${scrolled ? ' is-visible' : ''}`} aria-hidden="true" />
        <div className="email-list" ref={setScrollRef} onScroll={onScroll} data-row-count={messages.length}>
          {body}
        </div>
      </div>
    </section>
  );
}
