import { afterEach, describe, expect, it, vi } from 'vitest';
import { cookieText, readCookie, readLocal, writeLocal } from './storage';

afterEach(() => vi.restoreAllMocks());

describe('cookies', () => {
  it.each([
    ['over http', false, 'app_locale=ka; Path=/; Max-Age=31536000; SameSite=Lax'],
    ['over https', true, 'app_locale=ka; Path=/; Max-Age=31536000; SameSite=Lax; Secure'],
  ])('are written for a year, lax, and secure only %s', (_what, secure, expected) => {
    expect(cookieText('app_locale', 'ka', secure)).toBe(expected);
  });

  it('encode and decode their value', () => {
    expect(cookieText('app_theme', 'a b;c', false)).toContain('app_theme=a%20b%3Bc;');
    document.cookie = 'app_theme=a%20b%3Bc; Path=/';
    expect(readCookie('app_theme')).toBe('a b;c');
    expect(readCookie('app_th')).toBeNull();
  });
});

describe('storage', () => {
  it('reads as "not set" and reports a failed write when storage is disabled', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('disabled', 'SecurityError');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('disabled', 'SecurityError');
    });
    expect(readLocal('velmora-theme')).toBeNull();
    expect(writeLocal('velmora-theme', 'dark')).toBe(false);
  });
});
