// The mail view's start-up mark: start-up figures are measured to it, so it must be recorded once,
// when the cached inbox is first on screen, however often the view is mounted or redrawn after.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MessageSummary } from '../../../types/dedi';
import { api } from '../api/api';
import { listKey, type HydratedCache } from '../api/cache';
import { DediController, INBOX_PAINTED_MARK } from './DediController';
import type { MailApi, MailDeps } from './mailController';

function summary(uid: number): MessageSummary {
  return {
    uid,
    uuid: `00000000-0000-4000-8000-${String(uid).padStart(12, '0')}`,
    folder: 'INBOX',
    subject: `Subject ${uid}`,
    from: { name: 'Ann', address: 'ann@x.test', display: 'Ann <ann@x.test>', displayShort: 'Ann' },
    to: [],
    date: '2026-12-01T10:00:00Z',
    isRead: true,
    isFlagged: false,
    hasAttachments: false,
    contentPreview: '',
    size: 100,
  } as MessageSummary;
}

// A service that has not answered yet: every request stays pending, so all the view can show is
// what the cache holds (or its spinner without one).
function waitingDeps(cached: HydratedCache | null): MailDeps {
  const answers: Record<string, unknown> = {
    hydratePersistentCache: cached,
    peekWebmailAccounts: [],
    peekCachedMessage: null,
    switchWebmailAccountLocal: false,
  };
  const api = new Proxy(
    {},
    {
      get: (_target, name: string) => () =>
        name in answers
          ? answers[name]
          : /^(persist|invalidate|clear|sync|request)/.test(name)
            ? undefined
            : new Promise(() => {}),
    },
  ) as MailApi;
  let path = '/inbox';
  return {
    api,
    location: {
      path: () => path,
      replace: (p) => {
        path = p;
      },
      push: (p) => {
        path = p;
      },
      load: () => {},
    },
    now: () => Date.now(),
    sleep: () => new Promise(() => {}),
    log: () => {},
  };
}

const cachedInbox = (): HydratedCache => ({
  user: null,
  folders: [],
  labels: [],
  signatures: [],
  preferences: null,
  quota: null,
  lists: {
    [listKey('INBOX', 'all')]: { messages: [summary(2), summary(1)], totalPages: 1, total: 2, unreadCount: 0 },
  },
});

const marks = () => performance.getEntriesByName(INBOX_PAINTED_MARK).length;

// Lets the view's effects and a few animation frames run.
async function frames(n = 4): Promise<void> {
  for (let i = 0; i < n; i++) {
    await act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));
  }
}

beforeEach(() => performance.clearMarks());
afterEach(() => performance.clearMarks());

describe('the inbox-painted mark', () => {
  it('is recorded once for the cached inbox, and not again when the view is mounted again', async () => {
    const first = render(<DediController deps={waitingDeps(cachedInbox())} />);
    await frames();
    expect(marks()).toBe(1);

    first.unmount();
    render(<DediController deps={waitingDeps(cachedInbox())} />);
    await frames();
    expect(marks()).toBe(1);
  });

  it('is not recorded while the list is still loading without a cache', async () => {
    render(<DediController deps={waitingDeps(null)} />);
    await frames();
    expect(marks()).toBe(0);
  });
});

describe('the mail view keys', () => {
  afterEach(() => vi.restoreAllMocks());

  const press = (key: string) => fireEvent.keyDown(window, { key });
  const asked = () => screen.queryByText('Delete permanently?');

  it('act on the open message only while the mail view itself is shown, with no dialog over it', async () => {
    const { container } = render(<DediController deps={waitingDeps(cachedInbox())} />);
    await frames();
    fireEvent.click(container.querySelector('.email-row__subject') as HTMLElement);
    press('Delete');
    expect(asked()).not.toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(asked()).toBeNull();

    // Settings shows instead of the message: Delete does nothing there.
    fireEvent.click(screen.getByRole('button', { name: 'Settings' }));
    await frames();
    press('Delete');
    press('#');
    expect(asked()).toBeNull();

    // Help: the same.
    fireEvent.click(screen.getByRole('button', { name: 'Help' }));
    press('Delete');
    expect(asked()).toBeNull();
  });

  it('a dialog over the mail view keeps the keys from the message behind it', async () => {
    const { container } = render(<DediController deps={waitingDeps(cachedInbox())} />);
    await frames();
    fireEvent.click(container.querySelector('.email-row__subject') as HTMLElement);
    fireEvent.click(screen.getByRole('button', { name: 'Log out all accounts' }));
    press('Delete');
    press('e');
    expect(asked()).toBeNull();
    expect(screen.getByRole('dialog').textContent).toContain('Log out all accounts?');
  });

  it('a window focus refreshes the view without asking the watcher itself (the watcher wiring does, once)', async () => {
    const poll = vi.spyOn(api, 'requestDesktopPoll').mockImplementation(() => undefined);
    render(<DediController deps={waitingDeps(cachedInbox())} />);
    await frames();
    fireEvent.focus(window);
    expect(poll).not.toHaveBeenCalled();
  });
});
