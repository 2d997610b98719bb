import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { navigation } from '../core/navigation';
import { parseNotificationClick } from './clicks';
import { activeAccountId } from '../session/accounts';
import type { FakeShell } from '../shell/fakeShell';
import { ADA, GRACE, signedIn } from '../testing/session';
import {
  PENDING_OPEN_KEY,
  REPLAY_DELAY_MS,
  openDediFromNotification,
  replayPendingOpen,
  resetPendingOpenForTests,
  type NotificationTarget,
} from './openFromNotification';

let shell: FakeShell;
let loads: string[];
let opened: unknown[];
const onOpen = (event: Event) => opened.push((event as CustomEvent).detail);

beforeEach(async () => {
  resetPendingOpenForTests();
  shell = await signedIn(ADA, GRACE);
  loads = [];
  opened = [];
  vi.spyOn(navigation, 'load').mockImplementation((path) => loads.push(path));
  window.addEventListener('velmora:open-dedi', onOpen);
  window.history.replaceState(null, '', '/inbox');
});

afterEach(() => {
  window.removeEventListener('velmora:open-dedi', onOpen);
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const UUID = '3f2a9c1e-8b4d-4e6f-9a1b-2c3d4e5f6a7b';

describe('opening mail from a notification', () => {
  it.each<
    [string, NotificationTarget, { active: string; loads: string[]; opened: unknown[]; path: string; pending: unknown }]
  >([
    [
      'another mailbox, only a uid: switch by a reload, the open kept for after it',
      { accountId: 'acc-ada', uid: 42 },
      {
        active: 'acc-ada',
        loads: ['/inbox'],
        opened: [],
        path: '/inbox',
        pending: { folder: 'INBOX', uid: 42, accountId: 'acc-ada' },
      },
    ],
    [
      'another mailbox with a uuid: reload at the message',
      { accountId: 'acc-ada', folder: 'Sent', uuid: UUID, uid: 7 },
      { active: 'acc-ada', loads: [`/email/${UUID}`], opened: [], path: '/inbox', pending: null },
    ],
    [
      'a mailbox no longer signed in: only the window comes forward',
      { accountId: 'acc-gone', uid: 3 },
      { active: 'acc-grace', loads: [], opened: [], path: '/inbox', pending: null },
    ],
    [
      'the active mailbox with a uuid: opened in place, the address follows',
      { accountId: 'acc-grace', uuid: UUID, uid: 9 },
      {
        active: 'acc-grace',
        loads: [],
        opened: [{ folder: 'INBOX', uuid: UUID, uid: 9, accountId: 'acc-grace' }],
        path: `/email/${UUID}`,
        pending: null,
      },
    ],
    [
      'the active mailbox with a uid',
      { accountId: 'acc-grace', folder: 'Projects', uid: 5 },
      {
        active: 'acc-grace',
        loads: [],
        opened: [{ folder: 'Projects', uid: 5, accountId: 'acc-grace' }],
        path: '/inbox',
        pending: null,
      },
    ],
    [
      'the active mailbox without uid or uuid',
      { accountId: 'acc-grace' },
      { active: 'acc-grace', loads: [], opened: [], path: '/inbox', pending: null },
    ],
  ])('%s', async (_what, payload, expected) => {
    await openDediFromNotification(payload);
    expect(shell.calls.map((c) => c.name).filter((n) => n.startsWith('plugin:window|'))).toEqual([
      'plugin:window|unminimize',
      'plugin:window|show',
      'plugin:window|set_focus',
    ]);
    expect(activeAccountId()).toBe(expected.active);
    expect(loads).toEqual(expected.loads);
    expect(opened).toEqual(expected.opened);
    expect(window.location.pathname).toBe(expected.path);
    const pending = window.sessionStorage.getItem(PENDING_OPEN_KEY);
    expect(pending === null ? null : JSON.parse(pending)).toEqual(expected.pending);
  });

  it('goes on when the window cannot be brought forward', async () => {
    shell.onCommand('plugin:window|show', () => {
      throw 'no window';
    });
    await openDediFromNotification({ accountId: 'acc-grace', uid: 1 });
    expect(opened).toEqual([{ folder: 'INBOX', uid: 1, accountId: 'acc-grace' }]);
  });
});

describe('the pending open after the reload', () => {
  it('is sent once, after the delay, and the entry is gone at once', async () => {
    vi.useFakeTimers();
    window.sessionStorage.setItem(PENDING_OPEN_KEY, JSON.stringify({ uid: 42, accountId: 'acc-ada' }));
    // Mounted, unmounted and mounted again before the delay (as a development render does).
    const cancel = replayPendingOpen();
    expect(window.sessionStorage.getItem(PENDING_OPEN_KEY)).toBeNull();
    cancel();
    replayPendingOpen();
    vi.advanceTimersByTime(REPLAY_DELAY_MS - 1);
    expect(opened).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(opened).toEqual([{ folder: 'INBOX', uid: 42, accountId: 'acc-ada' }]);
    replayPendingOpen();
    vi.advanceTimersByTime(REPLAY_DELAY_MS * 2);
    expect(opened).toHaveLength(1);
  });

  it.each([
    ['not JSON', '{'],
    ['no uid', JSON.stringify({ folder: 'INBOX', accountId: 'acc-ada' })],
  ])('an entry with %s opens nothing and is deleted', (_what, text) => {
    vi.useFakeTimers();
    window.sessionStorage.setItem(PENDING_OPEN_KEY, text);
    replayPendingOpen();
    vi.advanceTimersByTime(REPLAY_DELAY_MS * 2);
    expect(opened).toEqual([]);
    expect(window.sessionStorage.getItem(PENDING_OPEN_KEY)).toBeNull();
  });
});

describe('a click payload', () => {
  it.each<[string, unknown, unknown]>([
    [
      'texts as the shell sends them',
      { accountId: 'a', email: 'e', folder: 'Sent', uid: '17', uuid: UUID },
      { accountId: 'a', email: 'e', folder: 'Sent', uid: 17, uuid: UUID },
    ],
    ['defaults', { accountId: 'a' }, { accountId: 'a', email: '', folder: 'INBOX' }],
    [
      'a uid that is no number is dropped',
      { accountId: 'a', uid: 'abc' },
      { accountId: 'a', email: '', folder: 'INBOX' },
    ],
    ['an empty uid is dropped', { accountId: 'a', uid: ' ' }, { accountId: 'a', email: '', folder: 'INBOX' }],
    [
      'sender and subject kept',
      { accountId: 'a', from: 'F', subject: 'S' },
      { accountId: 'a', email: '', folder: 'INBOX', from: 'F', subject: 'S' },
    ],
    ['no account', { uid: '1' }, null],
    ['an empty account', { accountId: '', uid: '1' }, null],
    ['not an object', 'x', null],
  ])('%s', (_what, payload, expected) => {
    expect(parseNotificationClick(payload)).toEqual(expected);
  });
});
