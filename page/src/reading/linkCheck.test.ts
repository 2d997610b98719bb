import { describe, expect, it } from 'vitest';
import { checkLink, shownAddress, type LinkReason } from './linkCheck';

describe('checkLink', () => {
  // What the reader saw, where the link goes, and whether it opens at once or asks first (why).
  it.each<[string, string, string, LinkReason[]]>([
    ['plain words', 'Read our offer', 'https://t.example.net/click?id=1', []],
    ['no text at all', '', 'https://bank.example.com/', []],
    ['the same address', 'https://bank.example.com/login', 'https://bank.example.com/login', []],
    ['the same domain, another path', 'bank.example.com', 'https://bank.example.com/login?x=1', []],
    ['a subdomain of the shown one', 'www.bank.example.com', 'https://login.bank.example.com/', []],
    ['the shown one under a country suffix', 'bank.co.uk', 'https://secure.bank.co.uk/', []],
    ['the shown address in brackets', '<https://bank.example.com/>', 'https://bank.example.com/', []],
    ['a word with a dot that is no domain', 'report.docx', 'https://files.example.net/r', []],
    ['another site shown as text', 'https://bank.example.com', 'https://evil.example.net/', ['text-elsewhere']],
    ['another site shown as a domain', 'www.bank.example.com', 'https://evil.example.net/login', ['text-elsewhere']],
    [
      'the shown domain inside another',
      'bank.example.com',
      'https://bank.example.com.evil.example.net/',
      ['text-elsewhere'],
    ],
    ['another country suffix', 'bank.co.uk', 'https://bank.co.uk.example.net/', ['text-elsewhere']],
    ['one hosting site, two customers', 'alice.github.io', 'https://mallory.github.io/', ['text-elsewhere']],
    [
      'a mail address shown for a web link',
      'support@bank.example.com',
      'https://evil.example.net/',
      ['text-elsewhere'],
    ],
    ['a look-alike host (Cyrillic letters)', 'Apple ID', 'https://аррӏе.com/signin', ['lookalike-host']],
    ['a mixed-script host', 'PayPal', 'https://pаypal.com/', ['lookalike-host']],
    [
      'a look-alike host shown as its double',
      'https://apple.com',
      'https://аррӏе.com/',
      ['lookalike-host', 'text-elsewhere'],
    ],
    ['an IDN that reads as itself', 'Store', 'https://bücher.example.com/', []],
    ['a raw IPv4 address', 'Your account', 'http://192.0.2.7/login', ['ip-address']],
    ['an IPv4 address in another form', 'Your account', 'http://3221225991/login', ['ip-address']],
    ['a raw IPv6 address', 'Your account', 'http://[2001:db8::7]/login', ['ip-address']],
    ['a user name in front of the host', 'Sign in', 'https://bank.example.com@evil.example.net/', ['user-info']],
    ['a user name and a password', 'Sign in', 'https://bank:pass@evil.example.net/', ['user-info']],
  ])('%s → asks for %j', (_name, text, url, reasons) => {
    const verdict = checkLink(url, text);
    expect(verdict.reasons).toEqual(reasons);
    expect(verdict.direct).toBe(reasons.length === 0);
  });

  it.each<[string, string, string, boolean]>([
    ['the same address shown', 'ann@corvane.test', 'mailto:ann@corvane.test', true],
    ['the same address in another case', 'Ann@Corvane.TEST', 'mailto:ann@corvane.test?subject=Hi', true],
    ['the shown address with its scheme', 'mailto:ann@corvane.test', 'mailto:ann@corvane.test', true],
    ['a name', 'Write to Ann', 'mailto:ann@corvane.test', true],
    ['one of several recipients', 'bob@corvane.test', 'mailto:ann@corvane.test,bob@corvane.test', true],
    ['a recipient in the fields', 'bob@corvane.test', 'mailto:?to=bob%40corvane.test', true],
    ['another address', 'support@bank.example.com', 'mailto:collect@evil.example.net', false],
    ['the same domain, another person', 'ann@corvane.test', 'mailto:mallory@corvane.test', false],
    ['a domain shown, another one written to', 'bank.example.com', 'mailto:help@evil.example.net', false],
    ['a domain shown and written to', 'bank.example.com', 'mailto:help@bank.example.com', true],
  ])('mailto, %s → opens at once: %s', (_name, text, url, direct) => {
    const verdict = checkLink(url, text);
    expect(verdict.direct).toBe(direct);
    expect(verdict.reasons).toEqual(direct ? [] : ['mail-elsewhere']);
  });

  it('names the real destination: without the user name, the look-alike host in ASCII', () => {
    expect(checkLink('https://bank.example.com@evil.example.net/pay?x=1', 'Pay')).toMatchObject({
      url: 'https://evil.example.net/pay?x=1',
      destination: 'https://evil.example.net/pay?x=1',
    });
    expect(checkLink('https://аррӏе.com/signin', 'Apple')).toMatchObject({
      destination: 'https://xn--80ak6aa92e.com/signin',
      asciiHost: 'xn--80ak6aa92e.com',
      concern: 'imitates-latin',
    });
    expect(checkLink('https://evil.example.net/', ' https://bank.example.com ').shown).toBe('https://bank.example.com');
  });

  it('leaves addresses it does not open to the opener, which refuses them', () => {
    for (const url of ['javascript:alert(1)', 'tel:+995555000000', 'not an address']) {
      expect(checkLink(url, 'https://bank.example.com').direct).toBe(true);
    }
  });
});

describe('shownAddress', () => {
  it.each<[string, string | null]>([
    ['https://bank.example.com/x', 'bank.example.com'],
    ['HTTPS://BANK.example.com', 'bank.example.com'],
    ['bank.example.com.', 'bank.example.com'],
    ['«www.bank.example.com»', 'www.bank.example.com'],
    ['bank.example.com/login', 'bank.example.com'],
    ['192.0.2.7', '192.0.2.7'],
    ['пример.рф', 'xn--e1afmkfd.xn--p1ai'],
    ['Visit bank.example.com', null],
    ['invoice.pdf', null],
    ['ftp:/x', null],
    ['', null],
  ])('%j names the host %j', (text, host) => {
    expect(shownAddress(text)?.host ?? null).toBe(host);
  });
});
