import { describe, expect, it } from 'vitest';
import { newMailText } from './announcements';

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
