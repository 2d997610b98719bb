import { describe, expect, it } from 'vitest';
import type { Message } from '../../../types/dedi';
import { firstPageKeepingSelected, mergeRows, prependMissing, type Row } from './listRules';

function row(uid: number, folder = '', extra: Partial<Row> = {}): Row {
  return { uid, folder, subject: `m${uid}`, isRead: true, ...extra } as Row;
}
const uids = (rows: Row[]) => rows.map((r) => `${r.folder || '-'}:${r.uid}`);

describe('merging a later page', () => {
  it('keeps every row and appends only rows not present by folder and uid', () => {
    const existing = [row(9), row(8, 'INBOX'), row(7, 'Work')];
    const incoming = [row(8), row(7), row(6), row(6)];
    // A row without a folder is in the list's folder: 8 is present, 7 of INBOX is not (7 is Work's).
    expect(uids(mergeRows(existing, incoming, 'INBOX'))).toEqual(['-:9', 'INBOX:8', 'Work:7', '-:7', '-:6']);
  });

  it('puts new mail in front without repeating rows', () => {
    expect(uids(prependMissing([row(5), row(4)], [row(7), row(6), row(5)], 'INBOX'))).toEqual([
      '-:7',
      '-:6',
      '-:5',
      '-:4',
    ]);
  });
});

describe('a fresh first page and the open message', () => {
  const open = {
    uid: 3,
    uuid: 'u',
    subject: 'open',
    from: { name: '', address: 'a@b' },
    to: [],
    date: '',
  } as unknown as Message;
  it.each([
    ['nothing selected', null, [row(2)], ['-:9', '-:8']],
    ['selected row in the answer', 9, [row(2)], ['-:9', '-:8']],
    ["selected row kept from the list's own rows", 2, [row(2)], ['-:2', '-:9', '-:8']],
    [
      '… in its place, after the nearest earlier row still answered',
      2,
      [row(9), row(5), row(2)],
      ['-:9', '-:2', '-:8'],
    ],
    ['selected message rebuilt from the open message', 3, [], ['INBOX:3', '-:9', '-:8']],
  ])('%s', (_name, selected, previous, expected) => {
    expect(uids(firstPageKeepingSelected([row(9), row(8)], previous, selected, open, 'INBOX'))).toEqual(expected);
  });

  it('the rebuilt row reads as read', () => {
    const [first] = firstPageKeepingSelected([], [], 3, { ...open, isRead: false }, 'INBOX');
    expect(first).toMatchObject({ uid: 3, folder: 'INBOX', isRead: true, uuid: 'u' });
  });
});
