import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Folder, Message, Signature } from '../../../types/dedi';
import { navigation } from '../core/navigation';
import { fixture } from '../testing/session';
import { query } from './api';

beforeEach(() => {
  vi.clearAllMocks();
  vi.spyOn(navigation, 'load').mockImplementation(() => {});
});

afterEach(() => vi.restoreAllMocks());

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
