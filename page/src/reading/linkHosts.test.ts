import { domainToASCII, domainToUnicode } from 'node:url';
import { describe, expect, it } from 'vitest';
import { decodePunycode, labelConcern, linkStatusParts, showHost } from './linkHosts';

describe('decodePunycode', () => {
  it.each(['пример', 'аррӏе', 'bücher', 'münchen-ost', '例え', 'ελληνικά', 'a-b-c', 'ﬁ', '😀mail'])(
    'gives back %s as the URL parser encoded it',
    (label) => {
      const ascii = domainToASCII(`${label}.test`).split('.')[0] ?? '';
      if (!ascii.startsWith('xn--')) return;
      expect(decodePunycode(ascii.slice(4))).toBe(domainToUnicode(ascii));
    },
  );

  it.each(['99999999999999', 'a-9', '-!'])('refuses %s, which is no punycode', (text) => {
    expect(decodePunycode(text)).toBeNull();
  });
});

describe('labelConcern', () => {
  it.each<[string, string | null]>([
    ['example', null],
    ['bücher', null],
    ['пример', null],
    ['ελληνικά', null],
    ['例え', null],
    ['東京tokyo', null],
    ['서울seoul', null],
    ['2fa-login', null],
    // Cyrillic "а" in a Latin name.
    ['pаypal', 'mixed-scripts'],
    ['gооgle', 'mixed-scripts'],
    ['ελλάδаpaypal', 'mixed-scripts'],
    // All Cyrillic, but every letter reads as a Latin one.
    ['аррӏе', 'imitates-latin'],
    ['оо', 'imitates-latin'],
    ['αρρ', 'imitates-latin'],
    ['paypaı', 'imitates-latin'],
    ['bank∕login', 'symbols'],
  ])('%s → %s', (label, concern) => {
    expect(labelConcern(label)).toBe(concern);
  });
});

describe('showHost', () => {
  it.each<[string, string, boolean]>([
    ['bank.example', 'bank.example', false],
    ['пример.испытание', 'пример.испытание', false],
    ['аррӏе.com', 'xn--80ak6aa92e.com', true],
    ['pаypal.com', 'xn--pypal-4ve.com', true],
    ['xn--zz-zz.com', 'xn--zz-zz.com', true],
  ])('%s is shown as %s', (host, shown, lookalike) => {
    const ascii = host.startsWith('xn--') ? host : new URL(`https://${host}/`).hostname;
    const result = showHost(ascii);
    expect(result.text).toBe(shown);
    expect(result.concern !== null).toBe(lookalike);
  });
});

describe('linkStatusParts', () => {
  it.each<[string, string, string]>([
    ['https://bank.example/', 'https://bank.example', ''],
    ['https://bank.example/login?next=%2Fhome#top', 'https://bank.example', '/login?next=%2Fhome#top'],
    ['http://bank.example:8080/a', 'http://bank.example:8080', '/a'],
    ['https://аррӏе.com/x', 'https://xn--80ak6aa92e.com', '/x'],
    ['https://пример.испытание/путь', 'https://пример.испытание', '/путь'],
    ['https://bank.example@evil.example/', 'https://bank.example@evil.example', ''],
    ['mailto:ann@corvane.test?subject=Hi%20there', 'mailto:ann@corvane.test', '?subject=Hi there'],
  ])('%s → %s + %s', (url, head, rest) => {
    expect(linkStatusParts(url)).toEqual({ head, rest });
  });

  it('shortens a long rest in the middle, keeping its end', () => {
    const parts = linkStatusParts(`https://bank.example/${'a'.repeat(100)}/end.html`, 40);
    expect(parts?.head).toBe('https://bank.example');
    expect(Array.from(parts?.rest ?? '')).toHaveLength(40);
    expect(parts?.rest).toMatch(/^\/aaa.*….*\/end\.html$/);
  });

  it('shows nothing for an empty address', () => {
    expect(linkStatusParts('  ')).toBeNull();
  });
});
