// The harness's list page (/harness?list=N): the real message list, styled as in the app, holding
// N synthetic loaded rows with callbacks that do nothing. The list figures time its first render
// and scroll it. Loaded only on that route, so the other harness pages stay as they were.
import { useLayoutEffect } from 'react';
import { createRoot } from 'react-dom/client';
import type { MessageSummary } from '../../../types/dedi';
import { MessageList } from '../../src/list/MessageList';
import '../../src/styles/index.css';

const SENDERS = Array.from({ length: 40 }, (_, i) => ({
  name: `Sender ${i + 1}`,
  address: `sender${i + 1}@example.test`,
}));

function syntheticRows(count: number): MessageSummary[] {
  const newest = Date.UTC(2026, 2, 2, 9, 0, 0);
  return Array.from({ length: count }, (_, i) => {
    const sender = SENDERS[i % SENDERS.length] ?? { name: 'Sender', address: 'sender@example.test' };
    return {
      uid: count - i,
      uuid: `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`,
      folder: 'INBOX',
      subject: `Synthetic message ${i + 1}: quarterly figures and the plan for the next review`,
      from: {
        name: sender.name,
        address: sender.address,
        display: `${sender.name} <${sender.address}>`,
        displayShort: sender.name,
      },
      to: [
        { name: '', address: 'bench@corvane.test', display: 'bench@corvane.test', displayShort: 'bench@corvane.test' },
      ],
      date: new Date(newest - i * 3_600_000).toISOString(),
      isRead: i % 7 !== 0,
      isFlagged: i % 11 === 0,
      hasAttachments: i % 5 === 0,
      contentPreview: 'A preview line of the message body',
      size: 4096,
    };
  });
}

const EMPTY_SELECTION: ReadonlySet<number> = new Set();
const nothing = () => {};

// Marks the commit; the list page is "rendered" at the first frame after it (see renderList).
function Committed({ onCommit }: { onCommit: () => void }) {
  useLayoutEffect(onCommit, [onCommit]);
  return null;
}

export function renderList(root: HTMLElement, count: number): void {
  const messages = syntheticRows(count);
  const start = performance.now();
  let committed = false;
  const onCommit = () => {
    if (committed) return;
    committed = true;
    performance.mark('list:committed');
    // The frame that shows the commit, then the task after it: the rows have been painted.
    requestAnimationFrame(() => {
      setTimeout(() => {
        const rendered = performance.now() - start;
        Object.assign(window, { __listRender: { count, rendered } });
        document.body.dataset.ready = `list-${count}`;
      }, 0);
    });
  };
  createRoot(root).render(
    <div className="app-shell" style={{ height: '100vh', boxSizing: 'border-box' }}>
      <MessageList
        messages={messages}
        selectedUid={null}
        loading={false}
        folderName="INBOX"
        page={1}
        totalPages={1}
        total={count}
        unreadCount={messages.filter((m) => !m.isRead).length}
        searchQuery=""
        activeFilter="all"
        selectedUids={EMPTY_SELECTION}
        folders={[]}
        currentFolder="INBOX"
        refreshing={false}
        showReadFilters
        showRecipients={false}
        isDraftsFolder={false}
        onSelect={nothing}
        onPageChange={nothing}
        onSearch={nothing}
        onFilterChange={nothing}
        onSelectedUidsChange={nothing}
        onBulkDelete={nothing}
        onBulkSpam={nothing}
        onBulkMarkRead={nothing}
        onBulkMarkUnread={nothing}
        onBulkStar={nothing}
        onBulkMove={nothing}
        onToggleStar={nothing}
        onRefresh={nothing}
      />
      <Committed onCommit={onCommit} />
    </div>,
  );
}
