import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeShell } from '../shell/fakeShell';
import { settle } from '../testing/session';
import { emailDomain, formatAttachmentSize, openExternalUrl } from './links';

describe('openExternalUrl', () => {
  afterEach(() => {
    vi.restoreAllMocks();
  });

  it.each([
    ['https', 'https://example.test/a?b=1', 'https://example.test/a?b=1'],
    ['http in capitals', 'HTTP://example.test/', 'HTTP://example.test/'],
    ['mailto, trimmed', '  mailto:ann@example.test \n', 'mailto:ann@example.test'],
  ])('%s goes to the shell opener', async (_what, given, opened) => {
    const shell = new FakeShell().install();
    const popup = vi.spyOn(window, 'open').mockReturnValue(null);
    expect(openExternalUrl(given)).toBe(true);
    await settle();
    expect(shell.commandCalls('plugin:opener|open_url')).toEqual([{ url: opened }]);
    expect(popup).not.toHaveBeenCalled();
  });

  it.each([
    ['empty', ''],
    ['blank', '   '],
    ['a script address', 'javascript:alert(1)'],
    ['a script address in capitals with a leading space', ' JavaScript:alert(1)'],
    ['tel', 'tel:+995555000000'],
    ['file', 'file:///etc/passwd'],
    ['the page scheme', 'velmora://localhost/settings'],
    ['a relative path', '/inbox'],
    ['a scheme that only starts like http', 'https-evil:x'],
    ['data', 'data:text/html,<p>x</p>'],
  ])('%s is refused and nothing opens', async (_what, given) => {
    const shell = new FakeShell().install();
    const popup = vi.spyOn(window, 'open').mockReturnValue(null);
    expect(openExternalUrl(given)).toBe(false);
    await settle();
    expect(shell.commandCalls('plugin:opener|open_url')).toEqual([]);
    expect(popup).not.toHaveBeenCalled();
  });

  it('without the shell opens a window with no tie to the page', () => {
    const popup = vi.spyOn(window, 'open').mockReturnValue(null);
    expect(openExternalUrl('https://example.test/')).toBe(true);
    expect(popup).toHaveBeenCalledWith('https://example.test/', '_blank', 'noopener,noreferrer');
  });

  it('answers false when no window may open either', () => {
    vi.spyOn(window, 'open').mockImplementation(() => {
      throw new Error('blocked');
    });
    expect(openExternalUrl('https://example.test/')).toBe(false);
  });

  it('a refusal by the shell is not an unhandled failure', async () => {
    const shell = new FakeShell().install();
    shell.onCommand('plugin:opener|open_url', (args) => {
      throw `Not allowed to open url ${String(args.url)}`;
    });
    const failures = vi.fn();
    window.addEventListener('unhandledrejection', failures);
    expect(openExternalUrl('https://example.test/')).toBe(true);
    await settle();
    window.removeEventListener('unhandledrejection', failures);
    expect(failures).not.toHaveBeenCalled();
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
