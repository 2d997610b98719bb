import { describe, expect, it } from 'vitest';
import type { LargeMessage } from '../../../types/dedi';
import {
  deleteInFolders,
  deletionsByFolder,
  messageKey,
  meterOf,
  selectedMessages,
  shortDate,
  toggledSelection,
  totalSize,
} from './freeUpSpace';

function large(folder: string, uid: number, size = 1000): LargeMessage {
  return {
    folder,
    uid,
    size,
    subject: `m${uid}`,
    from: 'x@y.test',
    date: '2026-03-01T10:00:00Z',
    hasAttachments: true,
  };
}

describe('the storage meter', () => {
  const GB = 1024 ** 3;
  it.each([
    [1, 2, 'normal'],
    [0, 2, 'normal'],
    [50, 50, 'normal'],
    [69.9, 69.9, 'normal'],
    [70, 70, 'warning'],
    [89.9, 89.9, 'warning'],
    [90, 90, 'critical'],
    [95, 95, 'critical'],
    [120, 100, 'critical'],
  ])('at %s%% is %s%% wide and %s', (pct, width, level) => {
    expect(meterOf({ usedBytes: 1, limitBytes: GB, usedPercent: pct })).toMatchObject({ percent: pct, width, level });
  });

  it.each([
    ['no limit', { usedBytes: 5, limitBytes: null, usedPercent: 0 }],
    ['a limit of nothing', { usedBytes: 5, limitBytes: 0, usedPercent: 0 }],
    ['no quota', null],
  ])('is not shown with %s', (_case, quota) => {
    expect(meterOf(quota)).toBeNull();
  });

  it('reads a missing percentage as 0', () => {
    const quota = { usedBytes: 5, limitBytes: 10 } as { usedBytes: number; limitBytes: number; usedPercent: number };
    expect(meterOf(quota)).toMatchObject({ percent: 0, width: 2, level: 'normal' });
  });
});

describe('selection', () => {
  const list = [large('INBOX', 7, 300), large('Archive', 7, 500), large('Sent', 2, 200)];

  it('tells the same uid in two folders apart', () => {
    expect(messageKey(list[0]!)).not.toBe(messageKey(list[1]!));
    let selection = toggledSelection(new Set(), messageKey(list[1]!));
    expect(selectedMessages(list, selection)).toEqual([list[1]]);
    selection = toggledSelection(selection, messageKey(list[1]!));
    expect(selectedMessages(list, selection)).toEqual([]);
  });

  it('counts only listed messages, in list order, and sums their sizes', () => {
    const selection = new Set([messageKey(list[2]!), messageKey(list[0]!), messageKey(large('Junk', 1))]);
    const chosen = selectedMessages(list, selection);
    expect(chosen.map((m) => m.folder)).toEqual(['INBOX', 'Sent']);
    expect(totalSize(chosen)).toBe(500);
  });
});

describe('deletions by folder', () => {
  it.each([
    ['one folder', [large('INBOX', 1), large('INBOX', 2)], [['INBOX', [1, 2]]]],
    [
      'folders in the order they first appear',
      [large('Archive', 5), large('INBOX', 1), large('Archive', 6), large('Sent', 3), large('INBOX', 2)],
      [
        ['Archive', [5, 6]],
        ['INBOX', [1, 2]],
        ['Sent', [3]],
      ],
    ],
    ['nothing', [], []],
  ])('%s', (_case, messages, expected) => {
    expect(deletionsByFolder(messages).map((d) => [d.folder, d.uids])).toEqual(expected);
  });

  it('sends one folder at a time, each after the one before has answered', async () => {
    const calls: string[] = [];
    let release: () => void = () => {};
    const service = {
      deleteMessages: (folder: string) => {
        calls.push(folder);
        return folder === 'INBOX' ? new Promise<void>((resolve) => (release = resolve)) : Promise.resolve();
      },
    };
    const running = deleteInFolders(service, [
      { folder: 'INBOX', uids: [1] },
      { folder: 'Archive', uids: [2] },
    ]);
    await Promise.resolve();
    expect(calls).toEqual(['INBOX']);
    release();
    expect(await running).toEqual({ ok: true });
    expect(calls).toEqual(['INBOX', 'Archive']);
  });

  it.each([
    ['the first folder fails', 'A', [], ['A']],
    ['the second folder fails', 'B', ['A'], ['A', 'B']],
  ])('stops when %s; the folders before stay deleted', async (_case, failing, done, called) => {
    const calls: string[] = [];
    const failure = new Error('Request failed: HTTP 500');
    const service = {
      deleteMessages: async (folder: string) => {
        calls.push(folder);
        if (folder === failing) throw failure;
      },
    };
    const groups = ['A', 'B', 'C'].map((folder) => ({ folder, uids: [1] }));
    expect(await deleteInFolders(service, groups)).toEqual({ ok: false, reason: 'failed', error: failure, done });
    expect(calls).toEqual(called);
  });

  it('sends nothing more once told to stop', async () => {
    const calls: string[] = [];
    let open = true;
    const service = {
      deleteMessages: async (folder: string) => {
        calls.push(folder);
        open = false;
      },
    };
    const groups = ['A', 'B'].map((folder) => ({ folder, uids: [1] }));
    expect(await deleteInFolders(service, groups, () => open)).toEqual({ ok: false, reason: 'stopped', done: ['A'] });
    expect(calls).toEqual(['A']);
  });
});

describe('dates', () => {
  it.each([
    ['2026-03-01T10:00:00Z', 'en', '3/1/26'],
    ['2026-03-01T10:00:00Z', 'ru', '01.03.2026'],
    ['not a date', 'en', ''],
  ])('%s in %s reads %j', (date, locale, expected) => {
    expect(shortDate(date, locale)).toBe(expected);
  });
});
