import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeShell } from '../shell/fakeShell';
import { settle } from '../testing/session';
import { emailDomain, formatAttachmentSize, mailLinkForDesktop, openExternalUrl } from './links';

describe('mailLinkForDesktop', () => {
  beforeEach(() => {
    vi.spyOn(console, 'debug').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.restoreAllMocks();
  });

  it.each([
    ['https', 'https://example.test/a?b=1', 'https://example.test/a?b=1'],
    ['http in capitals, as parsed', 'HTTP://Example.TEST', 'http://example.test/'],
    ['a web address whose host follows extra slashes, as parsed', 'https:///host.test/p', 'https://host.test/p'],
    ['mailto, trimmed', '  mailto:ann@example.test \n', 'mailto:ann@example.test'],
    [
      'mailto with its fields',
      'mailto:a@x.test?cc=b@x.test&bcc=c@x.test&subject=Hi&body=Yo&in-reply-to=%3Cm@x%3E',
      'mailto:a@x.test?cc=b@x.test&bcc=c@x.test&subject=Hi&body=Yo&in-reply-to=%3Cm@x%3E',
    ],
    ['mailto fields in capitals', 'MAILTO:a@x.test?Subject=Hi&TO=b@x.test', 'MAILTO:a@x.test?Subject=Hi&TO=b@x.test'],
    ['mailto without an address', 'mailto:?to=a@x.test&attach=/etc/passwd', 'mailto:?to=a@x.test'],
    [
      'mailto that attaches a file',
      'mailto:a@x.test?subject=Invoice&attach=file:///home/u/.ssh/id_rsa',
      'mailto:a@x.test?subject=Invoice',
    ],
    ['mailto with an encoded field name', 'mailto:a@x.test?%61ttach=/etc/passwd&body=x', 'mailto:a@x.test?body=x'],
    ['mailto with other fields only', 'mailto:a@x.test?attachment=/a&x-unknown=1', 'mailto:a@x.test'],
    ['mailto with a fragment', 'mailto:a@x.test?subject=Hi#attach=/etc/passwd', 'mailto:a@x.test?subject=Hi'],
    ['mailto with a field name that is no text', 'mailto:a@x.test?%E0%A4%A=1&subject=Hi', 'mailto:a@x.test?subject=Hi'],
  ])('%s goes to the desktop as %j', (_what, given, address) => {
    expect(mailLinkForDesktop(given)).toBe(address);
  });

  it.each([
    ['empty', ''],
    ['blank', '   '],
    ['a script address', 'javascript:alert(1)'],
    ['a script address in capitals with a leading space', ' JavaScript:alert(1)'],
    ['tel', 'tel:+995555000000'],
    ['sms', 'sms:+995555000000'],
    ['file', 'file:///etc/passwd'],
    ['the page scheme', 'velmora://localhost/settings'],
    ['a relative path', '/inbox'],
    ['a scheme that only starts like http', 'https-evil:x'],
    ['data', 'data:text/html,<p>x</p>'],
    ['a user name before the host', 'https://bank.test@evil.test/'],
    ['a control character', 'https://example.test/\u0007'],
  ])('%s is refused', (_what, given) => {
    expect(mailLinkForDesktop(given)).toBeNull();
  });
});

describe('openExternalUrl', () => {
  beforeEach(() => {
    vi.spyOn(console, 'debug').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.restoreAllMocks();
  });

  it.each([
    ['https', 'https://example.test/a?b=1', 'https://example.test/a?b=1'],
    ['mailto, trimmed', '  mailto:ann@example.test \n', 'mailto:ann@example.test'],
    [
      'mailto, with only its mail fields',
      'mailto:ann@example.test?attach=/etc/passwd&subject=Hi',
      'mailto:ann@example.test?subject=Hi',
    ],
  ])('%s goes to the shell opener', async (_what, given, opened) => {
    const shell = new FakeShell().install();
    const popup = vi.spyOn(window, 'open').mockReturnValue(null);
    await expect(openExternalUrl(given)).resolves.toBe(true);
    expect(shell.commandCalls('plugin:opener|open_url')).toEqual([{ url: opened }]);
    expect(popup).not.toHaveBeenCalled();
  });

  it.each([
    ['a script address', 'javascript:alert(1)'],
    ['tel', 'tel:+995555000000'],
    ['a relative path', '/inbox'],
  ])('%s is refused and nothing opens', async (_what, given) => {
    const shell = new FakeShell().install();
    const popup = vi.spyOn(window, 'open').mockReturnValue(null);
    await expect(openExternalUrl(given)).resolves.toBe(false);
    await settle();
    expect(shell.commandCalls('plugin:opener|open_url')).toEqual([]);
    expect(popup).not.toHaveBeenCalled();
  });

  it('without the shell opens a window with no tie to the page', async () => {
    const popup = vi.spyOn(window, 'open').mockReturnValue(null);
    await expect(openExternalUrl('https://example.test/')).resolves.toBe(true);
    expect(popup).toHaveBeenCalledWith('https://example.test/', '_blank', 'noopener,noreferrer');
  });

  it('answers false when no window may open either', async () => {
    vi.spyOn(window, 'open').mockImplementation(() => {
      throw new Error('blocked');
    });
    await expect(openExternalUrl('https://example.test/')).resolves.toBe(false);
  });

  it('answers what the shell said: false, with one log line, when its opener refused', async () => {
    const shell = new FakeShell().install();
    shell.onCommand('plugin:opener|open_url', (args) => {
      throw `Not allowed to open url ${String(args.url)}`;
    });
    const popup = vi.spyOn(window, 'open').mockReturnValue(null);
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const failures = vi.fn();
    window.addEventListener('unhandledrejection', failures);
    await expect(openExternalUrl('https://example.test/')).resolves.toBe(false);
    await settle();
    window.removeEventListener('unhandledrejection', failures);
    expect(failures).not.toHaveBeenCalled();
    expect(popup).not.toHaveBeenCalled();
    expect(log).toHaveBeenCalledTimes(1);
    expect(log.mock.calls[0]?.[0]).toMatch(/^velmora: the desktop did not open a link: /);
  });
});

describe('emailDomain', () => {
  it.each([
    ['ann@example.org', 'example.org'],
    ['  Ann@Example.ORG  ', 'example.org'],
    ['Ann Archer <ann@mail.example.org>', 'mail.example.org'],
    ['"a@b.test" <real@c.test>', 'c.test'],
    ['<first@one.test>, <second@two.test>', 'one.test'],
    ['odd"name@part@host.test', 'host.test'],
    ['ann@example.org>,; ', 'example.org'],
    ['ann@example.org;', 'example.org'],
    ['no address here', null],
    ['ann@', null],
    ['Ann <ann@>', null],
    ['', null],
  ])('%j → %j', (text, domain) => {
    expect(emailDomain(text)).toBe(domain);
  });
});

describe('formatAttachmentSize', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1536, '2 KB'],
    [1048575, '1024 KB'],
    [1048576, '1.0 MB'],
    [1572864, '1.5 MB'],
    [25 * 1048576, '25.0 MB'],
  ])('%d bytes → %s', (bytes, text) => {
    expect(formatAttachmentSize(bytes)).toBe(text);
  });
});
