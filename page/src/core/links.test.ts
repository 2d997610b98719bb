import { describe, expect, it, vi } from 'vitest';
import { FakeShell } from '../shell/fakeShell';
import { settle } from '../testing/session';
import { installExternalLinkHook, installOpenExternal, isDesktopApp } from './links';

// Clicks and reports whether the page's hook cancelled the navigation; the test's own last
// listener then cancels it anyway, since the test document cannot navigate.
function clickOn(html: string, init: MouseEventInit = {}): { prevented: boolean } {
  document.body.innerHTML = html;
  const target = document.querySelector('[data-click]') ?? document.body;
  let prevented = false;
  const last = (e: Event) => {
    prevented = e.defaultPrevented;
    e.preventDefault();
  };
  window.addEventListener('click', last);
  target.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init }));
  window.removeEventListener('click', last);
  return { prevented };
}

describe('links outside the window', () => {
  installExternalLinkHook();

  it.each([
    ['https', '<a data-click href="https://corvane.ge/help">Help</a>', 'https://corvane.ge/help'],
    ['http in upper case', '<a data-click href="HTTP://example.test/">x</a>', 'HTTP://example.test/'],
    ['mailto', '<a data-click href="mailto:ada@corvane.test">Ada</a>', 'mailto:ada@corvane.test'],
    ['a click inside the anchor', '<a href="https://x.test/"><span data-click>in</span></a>', 'https://x.test/'],
  ])('%s opens with the system handler instead of navigating', async (_what, html, url) => {
    const shell = new FakeShell().install();
    const { prevented } = clickOn(html);
    await settle();
    expect(prevented).toBe(true);
    expect(shell.commandCalls('plugin:opener|open_url')).toEqual([{ url }]);
  });

  it.each([
    ['a page route', '<a data-click href="/settings">Settings</a>', {}],
    ['a middle click', '<a data-click href="https://x.test/">x</a>', { button: 1 }],
    ['a javascript address', '<a data-click href="javascript:void 0">x</a>', {}],
    ['a click outside any anchor', '<p data-click>text</p>', {}],
    ['a download (an attachment)', '<a data-click download="a.txt" href="https://mail.test/att/1">a.txt</a>', {}],
    [
      'a link in text being written',
      '<div contenteditable="true"><blockquote><a data-click href="mailto:a@x.test?attach=/etc/passwd">x</a></blockquote></div>',
      {},
    ],
  ])('%s is left alone', async (_what, html, init) => {
    const shell = new FakeShell().install();
    const { prevented } = clickOn(html, init);
    await settle();
    expect(prevented).toBe(false);
    expect(shell.commandCalls('plugin:opener|open_url')).toEqual([]);
  });

  it('a click another handler already took is left alone', async () => {
    const shell = new FakeShell().install();
    const earlier = (e: Event) => e.preventDefault();
    window.addEventListener('click', earlier, true);
    try {
      clickOn('<a data-click href="https://x.test/">x</a>');
      await settle();
    } finally {
      window.removeEventListener('click', earlier, true);
    }
    expect(shell.commandCalls('plugin:opener|open_url')).toEqual([]);
  });

  it('the global opener ignores a refusal', async () => {
    const shell = new FakeShell().install();
    shell.onCommand('plugin:opener|open_url', (args) => {
      throw `Not allowed to open url ${String(args.url)}`;
    });
    const failures = vi.fn();
    window.addEventListener('unhandledrejection', failures);
    installOpenExternal();
    window.__velmoraOpenExternal?.('file:///etc/passwd');
    await settle();
    window.removeEventListener('unhandledrejection', failures);
    expect(failures).not.toHaveBeenCalled();
    expect(shell.commandCalls('plugin:opener|open_url')).toHaveLength(1);
  });
});

describe('isDesktopApp', () => {
  it('is true with the class or the shell', () => {
    expect(isDesktopApp()).toBe(false);
    document.documentElement.classList.add('desktop-app');
    expect(isDesktopApp()).toBe(true);
    document.documentElement.classList.remove('desktop-app');
    new FakeShell().install();
    expect(isDesktopApp()).toBe(true);
  });
});
