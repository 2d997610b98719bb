import { describe, expect, it } from 'vitest';
import { ServiceRefusal } from '../api/request';
import { answerConfirms, failureOutcome, newMessageId, retryDelay, searchTextFor } from './sendingRules';

describe('what a failed try means', () => {
  it.each([
    [
      'no connection at all: try again, it never got there',
      new Error("Cannot reach the mail server: Couldn't connect to server"),
      { kind: 'retry', uncertain: false },
    ],
    [
      'refused connection',
      new Error('Cannot reach the mail server: Connection refused'),
      { kind: 'retry', uncertain: false },
    ],
    [
      'a time-out: it may have got there',
      new Error('Cannot reach the mail server: The request timed out.'),
      { kind: 'retry', uncertain: true },
    ],
    [
      'a connection cut mid-way',
      new Error('Cannot reach the mail server: Recv failure: Connection reset by peer'),
      { kind: 'retry', uncertain: true },
    ],
    ['500: it may have been sent', new ServiceRefusal('x', 500), { kind: 'retry', uncertain: true }],
    ['503: the service did not take it', new ServiceRefusal('x', 503), { kind: 'retry', uncertain: false }],
    ['429: the hourly allowance', new ServiceRefusal('x', 429), { kind: 'retry', uncertain: false }],
    [
      '400: refused for good',
      new ServiceRefusal('Invalid To address: x', 400),
      { kind: 'refused', text: 'Invalid To address: x' },
    ],
    ['413: too large', new ServiceRefusal('Attachments are too large', 413), { kind: 'refused' }],
    [
      '401: the session ended',
      new ServiceRefusal('Session expired. Please log in again.', 401),
      { kind: 'signed-out' },
    ],
    ['no token any more', new Error('Session expired. Please log in again.'), { kind: 'signed-out' }],
  ])('%s', (_what, failure, outcome) => {
    expect(failureOutcome(failure)).toMatchObject(outcome);
  });

  it('waits grow to five minutes and stay there', () => {
    expect([1, 2, 3, 4, 5, 6, 7, 50].map(retryDelay)).toEqual([
      5_000, 15_000, 30_000, 60_000, 120_000, 300_000, 300_000, 300_000,
    ]);
  });

  it.each([
    ['{"success":true,"messageId":"<a@b>"}', true],
    ['{"success":false}', false],
    ['{"success":"true"}', false],
    ['<html>', false],
    ['', false],
  ])('the answer %j confirms the send: %s', (text, confirms) => {
    expect(answerConfirms(text)).toBe(confirms);
  });
});

describe('naming and finding a message', () => {
  it.each([
    ['ada@corvane.test', '<e1@corvane.test>'],
    ['Ada@Corvane.TEST', '<e1@corvane.test>'],
    ['no-domain', '<e1@localhost>'],
    ['x@bad domain>', '<e1@localhost>'],
  ])('Message-ID at the domain of %s', (email, id) => {
    expect(newMessageId('e1', email)).toBe(id);
  });

  it.each([
    [
      [
        ['subject', ' Plans '],
        ['to', 'a@x.test'],
      ],
      'Plans',
    ],
    [
      [
        ['subject', ''],
        ['to', 'Grace <grace@x.test>, b@x.test'],
      ],
      'grace@x.test',
    ],
    [
      [
        ['subject', ' '],
        ['to', ' b@x.test; c@x.test'],
      ],
      'b@x.test',
    ],
    [[['subject', '']], ''],
  ] as [[string, string][], string][])('searched for by %j', (fields, text) => {
    expect(searchTextFor({ fields })).toBe(text);
  });
});
