import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MessageSummary } from '../../../types/dedi';
import { deferred } from '../shell/fakeShell';
import { neighboursOf, prefetchAround, resetPrefetchForTests, type PrefetchApi } from './prefetch';

function row(uid: number, folder?: string): MessageSummary {
  return { uid, ...(folder ? { folder } : {}) } as MessageSummary;
}

const ROWS = [row(9), row(8), row(7, 'Sent'), row(6)];

describe('the messages beside the open one', () => {
  it.each([
    ['in the middle: the next, then the one before', 8, 'INBOX', [7, 9]],
    ['the first row: only the next', 9, 'INBOX', [8]],
    ['the last row: only the one before', 6, 'INBOX', [7]],
    ['a row of another folder in the list is told apart', 7, 'Sent', [6, 8]],
    ['a message not in the list: none', 7, 'INBOX', []],
  ])('%s', (_what, uid, folder, expected) => {
    expect(neighboursOf(ROWS, uid, folder, 'INBOX').map((w) => w.uid)).toEqual(expected);
  });

  it('each keeps its own folder', () => {
    expect(neighboursOf(ROWS, 8, 'INBOX', 'INBOX')).toEqual([
      { uid: 7, folder: 'Sent' },
      { uid: 9, folder: 'INBOX' },
    ]);
  });
});

describe('fetching them ahead', () => {
  let cached: Set<string>;
  let calls: { uid: number; folder: string; done: ReturnType<typeof deferred<unknown>> }[];
  let log: ReturnType<typeof vi.fn<(text: string, error?: unknown) => void>>;
  const api: PrefetchApi = {
    peekCachedMessage: (uid, folder) => (cached.has(`${folder}/${uid}`) ? { uid } : null),
    // As the API does: a fetched body is in the cache afterwards.
    getMessage: (uid, folder) => {
      const done = deferred<unknown>();
      calls.push({ uid, folder, done });
      return done.promise.then((value) => {
        cached.add(`${folder}/${uid}`);
        return value;
      });
    },
  };
  // Lets the idle callback run and the fetch's continuations settle.
  async function idle(): Promise<void> {
    await vi.runAllTimersAsync();
  }

  beforeEach(() => {
    vi.useFakeTimers();
    resetPrefetchForTests();
    cached = new Set();
    calls = [];
    log = vi.fn();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('one at a time, when idle, skipping what the cache has', async () => {
    cached.add('INBOX/9');
    prefetchAround(api, [row(10), row(9), row(8), row(7)], 8, 'INBOX', 'INBOX', log);
    expect(calls).toEqual([]);
    await idle();
    expect(calls.map((c) => c.uid)).toEqual([7]);
    calls[0]!.done.resolve({});
    await idle();
    // 9 is cached already: nothing more.
    expect(calls.map((c) => c.uid)).toEqual([7]);
    expect(log).not.toHaveBeenCalled();
  });

  it('a newer open replaces what was still waiting', async () => {
    prefetchAround(api, ROWS, 8, 'INBOX', 'INBOX', log);
    await idle();
    expect(calls.map((c) => c.uid)).toEqual([7]);
    prefetchAround(api, ROWS, 6, 'INBOX', 'INBOX', log);
    calls[0]!.done.resolve({});
    await idle();
    // The older open's other neighbour (9) is dropped; the newer one's (7) is in the cache now.
    expect(calls.map((c) => c.uid)).toEqual([7]);
  });

  it('a failure is one log line and the rest goes on; a cancelled fetch says nothing', async () => {
    prefetchAround(api, ROWS, 8, 'INBOX', 'INBOX', log);
    await idle();
    calls[0]!.done.reject(new Error('500'));
    await idle();
    expect(log).toHaveBeenCalledOnce();
    expect(log.mock.calls[0]![0]).toBe('Failed to fetch a message ahead');
    expect(calls.map((c) => c.uid)).toEqual([7, 9]);
    calls[1]!.done.reject(Object.assign(new Error('Request cancelled'), { name: 'AbortError' }));
    await idle();
    expect(log).toHaveBeenCalledOnce();
  });
});
