import { describe, expect, it } from 'vitest';
import { sendResultPoliteness, sendResultText, newMailText } from './announcements';

describe('newMailText', () => {
  it.each([
    [{ count: 1, email: 'ada@corvane.test' }, 'New message for ada@corvane.test'],
    [{ count: 3, email: 'ada@corvane.test' }, '3 new messages for ada@corvane.test'],
    [{ count: 1, email: '' }, 'New message'],
    [{ count: 2 }, '2 new messages'],
    [{ count: 0, email: 'ada@corvane.test' }, null],
    [{ count: 1.5 }, null],
    [{ email: 'ada@corvane.test' }, null],
    [null, null],
    ['3', null],
  ])('%j reads %j', (detail, text) => {
    expect(newMailText(detail)).toBe(text);
  });
});

describe('the result of a send', () => {
  it.each([
    [{ kind: 'sent', text: 'Message sent.' }, 'Message sent.', 'polite'],
    [
      { kind: 'waiting', text: 'offline' },
      'The mail server cannot be reached. The message waits in the Outbox and is sent when it can be.',
      'assertive',
    ],
    [{ kind: 'refused', text: 'Mailbox full' }, 'The message was not sent: Mailbox full', 'assertive'],
  ] as const)('%j reads %j, %s', (notice, text, politeness) => {
    expect(sendResultText(notice)).toBe(text);
    expect(sendResultPoliteness(notice)).toBe(politeness);
  });
});
