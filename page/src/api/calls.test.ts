import { describe, expect, it } from 'vitest';
import { query } from './calls';

describe('request builders', () => {
  it('encode texts and put numbers in as they are', () => {
    expect(
      query([
        ['q', 'a&b c/ü'],
        ['page', 2],
        ['filter', null],
      ]),
    ).toBe('?q=a%26b%20c%2F%C3%BC&page=2');
    expect(query([['q', undefined]])).toBe('');
  });
});
