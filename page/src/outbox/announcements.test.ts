import { describe, expect, it } from 'vitest';
import { sendResultPoliteness, sendResultText } from './announcements';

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
