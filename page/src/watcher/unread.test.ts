import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Folder } from '../../../types/dedi';
import { saveFolders } from '../api/cache';
import { removeAccount } from '../session/accounts';
import type { FakeShell } from '../shell/fakeShell';
import { ADA, GRACE, fixture, settle, signedIn } from '../testing/session';
import {
  claimUnread,
  clearAllUnread,
  observeUnread,
  overlayText,
  queueBadgeRedraw,
  refreshUnreadFromCaches,
  resetUnreadForTests,
  toldUnreadForTests,
  unreadTotal,
  withdrawUnread,
} from './unread';

const folders = fixture<Folder[]>('folders.json');
const withInbox = (unreadCount: number): Folder[] => [
  { name: 'INBOX', displayName: 'Inbox', role: 'inbox', messageCount: 50, unreadCount, children: [] } as Folder,
];

let shell: FakeShell;
const sent = () => shell.commandCalls('watcher_set_unread');

beforeEach(async () => {
  resetUnreadForTests();
  shell = await signedIn(GRACE, ADA);
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('unread claims against the counts read from the service', () => {
  // Each step: at this many ms after the start, the page claims or observes a count; `told` is
  // what the watcher was told last.
  type Step = [ms: number, kind: 'claim' | 'observe', count: number, told: number];
  it.each<[string, Step[]]>([
    [
      'a higher count within the hold is ignored',
      [
        [0, 'claim', 3, 3],
        [7000, 'observe', 5, 3],
      ],
    ],
    [
      'a lower count within the hold is taken and ends the claim',
      [
        [0, 'claim', 3, 3],
        [2000, 'observe', 2, 2],
        [3000, 'observe', 5, 5],
      ],
    ],
    [
      'an equal count ends the claim',
      [
        [0, 'claim', 3, 3],
        [1000, 'observe', 3, 3],
        [1500, 'observe', 6, 6],
      ],
    ],
    [
      'at exactly 8 s the claim still holds',
      [
        [0, 'claim', 3, 3],
        [8000, 'observe', 5, 3],
      ],
    ],
    [
      'after 8 s a higher count is taken',
      [
        [0, 'claim', 3, 3],
        [8001, 'observe', 5, 5],
      ],
    ],
    [
      'a new claim starts a new hold',
      [
        [0, 'claim', 3, 3],
        [6000, 'claim', 2, 2],
        [13000, 'observe', 4, 2],
        [14001, 'observe', 4, 4],
      ],
    ],
    [
      'without a claim every count is taken',
      [
        [0, 'observe', 4, 4],
        [10, 'observe', 9, 9],
      ],
    ],
    [
      'counts are whole and never negative',
      [
        [0, 'claim', 2.9, 2],
        [10, 'observe', -4, 0],
      ],
    ],
  ])('%s', (_what, steps) => {
    vi.useFakeTimers({ now: 1_000_000 });
    const start = Date.now();
    for (const [ms, kind, count, told] of steps) {
      vi.setSystemTime(start + ms);
      if (kind === 'claim') claimUnread('acc-ada', count);
      else observeUnread('acc-ada', count);
      expect(toldUnreadForTests().get('acc-ada'), `${kind} ${count} at ${ms} ms`).toBe(told);
    }
  });

  it('every accepted count is echoed to the watcher, and an ignored one sends nothing', async () => {
    claimUnread('acc-ada', 3);
    observeUnread('acc-ada', 5);
    observeUnread('acc-grace', 4);
    await settle();
    expect(sent()).toEqual([
      { accountId: 'acc-ada', count: 3 },
      { accountId: 'acc-grace', count: 4 },
    ]);
  });

  it('a mailbox that is no longer signed in is not counted again by a late answer', async () => {
    observeUnread('acc-grace', 4);
    removeAccount('acc-grace');
    withdrawUnread('acc-grace');
    observeUnread('acc-grace', 6);
    claimUnread('acc-grace', 1);
    await settle();
    expect(toldUnreadForTests().has('acc-grace')).toBe(false);
    expect(sent()).toEqual([{ accountId: 'acc-grace', count: 4 }]);
    expect(shell.commandCalls('watcher_clear_unread')).toEqual([{ accountId: 'acc-grace' }]);
  });
});

describe('counts from the caches and the total', () => {
  it('seeds untold mailboxes from their cached folders and drops mailboxes no longer listed', async () => {
    saveFolders(folders, 'acc-grace');
    observeUnread('acc-ada', 2);
    refreshUnreadFromCaches();
    expect(Object.fromEntries(toldUnreadForTests())).toEqual({ 'acc-ada': 2, 'acc-grace': 7 });
    expect(unreadTotal()).toBe(9);

    removeAccount('acc-ada');
    refreshUnreadFromCaches();
    await settle();
    expect(Object.fromEntries(toldUnreadForTests())).toEqual({ 'acc-grace': 7 });
    expect(shell.commandCalls('watcher_clear_unread')).toEqual([{ accountId: 'acc-ada' }]);
  });

  it('an untold mailbox counts with its cached inbox, a told one with what it was told', () => {
    saveFolders(withInbox(5), 'acc-grace');
    saveFolders(withInbox(8), 'acc-ada');
    observeUnread('acc-ada', 1);
    expect(unreadTotal()).toBe(6);
  });

  it('clearing everything forgets every count and claim, here and in the watcher', async () => {
    claimUnread('acc-ada', 3);
    clearAllUnread();
    observeUnread('acc-ada', 5);
    await settle();
    expect(toldUnreadForTests().get('acc-ada')).toBe(5);
    expect(shell.commandCalls('watcher_clear_all_unread')).toHaveLength(1);
  });
});

describe('the overlay icon', () => {
  it.each([
    [7, '7'],
    [10, '9+'],
    [99, '9+'],
    [100, '99+'],
    [0, ''],
  ])('%i reads "%s"', (total, text) => {
    expect(overlayText(total)).toBe(text);
  });

  function onWindows(): string[] {
    vi.spyOn(window.navigator, 'platform', 'get').mockReturnValue('Win32');
    const drawn: string[] = [];
    const context = {
      clearRect() {},
      beginPath() {},
      arc() {},
      fill() {},
      fillText(text: string) {
        drawn.push(`${text} ${context.font}`);
      },
      fillStyle: '',
      font: '',
      textAlign: '',
      textBaseline: '',
    };
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(context as never);
    // jsdom's Blob cannot be read back; the encoder's answer stands in for one.
    const png = { arrayBuffer: () => Promise.resolve(new Uint8Array([137, 80, 78, 71]).buffer) };
    vi.spyOn(HTMLCanvasElement.prototype, 'toBlob').mockImplementation((done) => done(png as Blob));
    shell.onCommand('plugin:window|set_overlay_icon', () => null);
    return drawn;
  }

  it('on Windows draws the total, redraws only when it changes, and removes the icon at 0', async () => {
    const drawn = onWindows();
    const icons = () => shell.commandCalls('plugin:window|set_overlay_icon').map((c) => c.value);
    observeUnread('acc-ada', 7);
    await queueBadgeRedraw();
    observeUnread('acc-ada', 7);
    await queueBadgeRedraw();
    observeUnread('acc-ada', 12);
    await queueBadgeRedraw();
    observeUnread('acc-ada', 15);
    await queueBadgeRedraw();
    observeUnread('acc-ada', 0);
    await queueBadgeRedraw();
    expect(drawn).toEqual(['7 bold 18px system-ui,Segoe UI,sans-serif', '9+ bold 14px system-ui,Segoe UI,sans-serif']);
    expect(icons()).toEqual([[137, 80, 78, 71], [137, 80, 78, 71], null]);
  });

  it('a failing step does not stop the later redraws', async () => {
    const drawn = onWindows();
    let fail = true;
    shell.onCommand('plugin:window|set_overlay_icon', () => {
      if (fail) throw 'no task bar';
      return null;
    });
    observeUnread('acc-ada', 3);
    await queueBadgeRedraw();
    fail = false;
    observeUnread('acc-ada', 150);
    await queueBadgeRedraw();
    expect(drawn).toEqual(['3 bold 18px system-ui,Segoe UI,sans-serif', '99+ bold 11px system-ui,Segoe UI,sans-serif']);
  });

  it('is never drawn on Linux, where the launcher badge shows the count', async () => {
    vi.spyOn(window.navigator, 'platform', 'get').mockReturnValue('Linux x86_64');
    observeUnread('acc-ada', 7);
    await queueBadgeRedraw();
    expect(shell.commandCalls('plugin:window|set_overlay_icon')).toEqual([]);
  });
});
