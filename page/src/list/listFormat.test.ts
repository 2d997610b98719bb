import { describe, expect, it } from 'vitest';
import type { Address, MessageSummary } from '../../../types/dedi';
import { formatListTime, listCorrespondent } from './listFormat';

describe('formatListTime', () => {
  const now = new Date(2026, 5, 15, 12, 0, 0);
  const ago = (ms: number) => new Date(now.getTime() - ms);
  const MIN = 60_000;

  it.each([
    ['30 seconds ago', ago(30_000), 'now'],
    ['exactly one minute ago', ago(MIN), '1m'],
    ['59 minutes ago', ago(59 * MIN + 59_000), '59m'],
    ['one hour ago', ago(60 * MIN), '1h'],
    ['23 hours ago', ago(23 * 60 * MIN + 59 * MIN), '23h'],
    ['yesterday at the same time', ago(24 * 60 * MIN), 'Jun 14'],
    ['earlier this year', new Date(2026, 0, 2, 9, 0), 'Jan 2'],
    ['a date of an earlier year', new Date(2023, 2, 4, 9, 0), 'Mar 4, 23'],
    ['a date in the future', new Date(now.getTime() + 5 * 60 * MIN), 'now'],
  ])('%s', (_label, date, text) => {
    expect(formatListTime(date, now)).toBe(text);
  });

  it('takes the service date text and shows nothing for an unreadable one', () => {
    expect(formatListTime(ago(5 * MIN).toISOString(), now)).toBe('5m');
    expect(formatListTime('not a date', now)).toBe('');
  });

  it('writes dates in the language the application shows', () => {
    document.documentElement.setAttribute('lang', 'ru');
    expect(formatListTime(new Date(2023, 2, 4), now)).toBe(
      new Intl.DateTimeFormat('ru', { month: 'short', day: 'numeric', year: '2-digit' }).format(new Date(2023, 2, 4)),
    );
  });
});

function address(name: string, email: string): Address {
  return { name, address: email, display: name ? `${name} <${email}>` : email, displayShort: name || email };
}

function summary(overrides: Partial<MessageSummary> = {}): MessageSummary {
  return {
    uid: 1,
    uuid: '00000000-0000-4000-8000-000000000001',
    folder: 'INBOX',
    subject: 'Hello',
    from: address('Ada Lovelace', 'ada@corvane.test'),
    to: [address('Grace Hopper', 'grace@corvane.test')],
    date: '2026-06-15T10:00:00Z',
    isRead: false,
    isFlagged: false,
    hasAttachments: false,
    contentPreview: '',
    size: 100,
    ...overrides,
  };
}

describe('listCorrespondent', () => {
  it.each([
    ['an inbox row: the sender', summary(), false, { name: 'Ada Lovelace', address: 'ada@corvane.test' }],
    [
      'a sender without a name: the address',
      summary({ from: address('', 'bare@corvane.test') }),
      false,
      { name: 'bare@corvane.test', address: 'bare@corvane.test', fullName: 'bare@corvane.test' },
    ],
    [
      'a sent row: the first recipient, not the sender',
      summary({ to: [{ ...address('Grace Hopper', 'grace@corvane.test'), displayShort: 'Grace' }] }),
      true,
      { name: 'Grace', address: 'grace@corvane.test', fullName: 'Grace Hopper' },
    ],
    ['a sent row without recipients: an em dash', summary({ to: [] }), true, { name: '—', address: '', fullName: '' }],
    [
      'a draft with recipient text only: the first name',
      summary({ isDraft: true, to: [], toRecipients: 'Alice <alice@x.test>, Bob' }),
      false,
      { name: 'Alice', address: 'alice@x.test', fullName: 'Alice' },
    ],
    [
      'a quoted name loses its quotes',
      summary({ isDraft: true, to: [], toRecipients: '"Alice Smith" <alice@x.test>' }),
      false,
      { name: 'Alice Smith', address: 'alice@x.test', fullName: '"Alice Smith"' },
    ],
    [
      'an address in brackets alone: the address',
      summary({ isDraft: true, to: [], toRecipients: '<alice@x.test>' }),
      false,
      { name: 'alice@x.test', address: 'alice@x.test' },
    ],
    [
      'a bare address: the part before the at sign',
      summary({ isDraft: true, to: [], toRecipients: ' bob@x.test , carol@x.test' }),
      false,
      { name: 'bob', address: 'bob@x.test', fullName: 'bob@x.test' },
    ],
    [
      'a blank recipient text: an em dash',
      summary({ isDraft: true, to: [], toRecipients: '   ' }),
      false,
      { name: '—', address: '' },
    ],
  ])('%s', (_label, row, showRecipients, expected) => {
    expect(listCorrespondent(row, showRecipients)).toMatchObject(expected);
  });
});
