import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeShell } from '../shell/fakeShell';
import { settle } from '../testing/session';
import { appKeyOf, useAppKeys } from './appActions';
import { DesktopChrome, type ChromeVariant } from './DesktopChrome';

const LINUX_AGENT = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)';
const MAC_AGENT = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_4) AppleWebKit/605.1.15 (KHTML, like Gecko)';

function pretend(platform: string, userAgent: string): void {
  Object.defineProperty(window.navigator, 'platform', { value: platform, configurable: true });
  Object.defineProperty(window.navigator, 'userAgent', { value: userAgent, configurable: true });
}

let shell: FakeShell;
let events: string[];
const record = (event: Event) => events.push(event.type);
const PAGE_EVENTS = ['velmora:open-about', 'velmora:open-settings', 'velmora:open-help'];

beforeEach(() => {
  pretend('Linux x86_64', LINUX_AGENT);
  window.__APP_CONFIG__ = { projectName: 'Corvane', apiBaseUrl: 'https://corvane.ge' };
  shell = new FakeShell().install();
  shell.onCommand('plugin:process|exit', () => null);
  events = [];
  for (const name of PAGE_EVENTS) window.addEventListener(name, record);
});

afterEach(() => {
  for (const name of PAGE_EVENTS) window.removeEventListener(name, record);
  delete (window.navigator as unknown as Record<string, unknown>).platform;
  delete (window.navigator as unknown as Record<string, unknown>).userAgent;
  vi.restoreAllMocks();
});

function menuButton(): HTMLButtonElement {
  return screen.getByRole('button', { name: 'Menu' });
}

function items(): string[] {
  return screen
    .queryAllByRole('menuitem')
    .map((item) => item.querySelector('.desktop-chrome__menu-label')!.textContent!);
}

async function choose(label: string): Promise<void> {
  fireEvent.click(menuButton());
  await act(async () => {
    fireEvent.click(screen.getByRole('menuitem', { name: new RegExp(`^${label}`) }));
    await settle();
  });
}

describe("the window's menu", () => {
  it.each<[ChromeVariant, string[]]>([
    ['dedi', ['About Corvane', 'Settings', 'Help', 'Quit']],
    ['login', ['About Corvane', 'Help', 'Quit']],
  ])('in the %s layout: a button beside the window buttons, with %j', (variant, expected) => {
    render(<DesktopChrome variant={variant} />);
    const button = menuButton();
    expect(button.closest('.desktop-chrome')).not.toBeNull();
    expect(button.getAttribute('aria-haspopup')).toBe('menu');
    expect(button.getAttribute('aria-expanded')).toBe('false');
    expect(screen.queryByRole('menu')).toBeNull();
    fireEvent.click(button);
    expect(button.getAttribute('aria-expanded')).toBe('true');
    expect(screen.getByRole('menu').id).toBe(button.getAttribute('aria-controls'));
    expect(items()).toEqual(expected);
    expect(document.activeElement).toBe(screen.getAllByRole('menuitem')[0]);
    // The window buttons are still the three of their own.
    expect([...document.querySelectorAll('.desktop-chrome__btn')].map((b) => b.getAttribute('aria-label'))).toEqual([
      'Minimize',
      'Maximize',
      'Close',
    ]);
  });

  it('is not drawn on macOS, whose application menu is always there', () => {
    pretend('MacIntel', MAC_AGENT);
    render(<DesktopChrome variant="dedi" />);
    expect(screen.queryByRole('button', { name: 'Menu' })).toBeNull();
  });

  it.each<[ChromeVariant, string, string[], { name: string; args: Record<string, unknown> }[]]>([
    ['dedi', 'About', ['velmora:open-about'], []],
    ['login', 'About', ['velmora:open-about'], []],
    ['dedi', 'Settings', ['velmora:open-settings'], []],
    ['dedi', 'Help', ['velmora:open-help'], []],
    ['login', 'Help', [], [{ name: 'plugin:opener|open_url', args: { url: 'https://corvane.ge' } }]],
    ['dedi', 'Quit', [], [{ name: 'plugin:process|exit', args: {} }]],
    ['login', 'Quit', [], [{ name: 'plugin:process|exit', args: {} }]],
  ])('%s layout, %s: events %j, commands %j', async (variant, label, expectedEvents, expectedCalls) => {
    render(<DesktopChrome variant={variant} />);
    await choose(label);
    expect(events).toEqual(expectedEvents);
    expect(shell.calls).toEqual(expectedCalls);
    // Choosing closes the menu.
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('a refused quit is told and logged', async () => {
    shell.onCommand('plugin:process|exit', () => {
      throw 'not allowed';
    });
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {});
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<DesktopChrome variant="dedi" />);
    await choose('Quit');
    expect(alert).toHaveBeenCalledWith('Corvane could not quit. Close it from the system instead.');
    expect(log.mock.calls.map((c) => String(c[0]))).toEqual(['velmora: the program could not quit: not allowed']);
  });

  it('works from the keyboard: arrows open and move, Home and End jump, Escape goes back to the button', () => {
    render(<DesktopChrome variant="dedi" />);
    const button = menuButton();
    button.focus();
    fireEvent.keyDown(button, { key: 'ArrowUp' });
    const list = () => screen.getAllByRole('menuitem');
    expect(document.activeElement).toBe(list()[3]);
    const key = (k: string) => fireEvent.keyDown(document.activeElement!, { key: k });
    key('ArrowDown');
    expect(document.activeElement).toBe(list()[0]);
    key('ArrowUp');
    expect(document.activeElement).toBe(list()[3]);
    key('Home');
    expect(document.activeElement).toBe(list()[0]);
    key('End');
    expect(document.activeElement).toBe(list()[3]);
    key('ArrowDown');
    key('ArrowDown');
    expect(document.activeElement).toBe(list()[1]);
    key('Escape');
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(button);
    expect(events).toEqual([]);

    fireEvent.keyDown(button, { key: 'ArrowDown' });
    expect(document.activeElement).toBe(list()[0]);
    key('Tab');
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('closes without acting on a press elsewhere, and toggles from its button', () => {
    render(<DesktopChrome variant="dedi" />);
    fireEvent.click(menuButton());
    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole('menu')).toBeNull();
    fireEvent.click(menuButton());
    fireEvent.pointerDown(screen.getAllByRole('menuitem')[1]!);
    expect(screen.queryByRole('menu')).not.toBeNull();
    fireEvent.click(menuButton());
    expect(screen.queryByRole('menu')).toBeNull();
    expect(events).toEqual([]);
  });

  it('names the keys of Help and Quit', () => {
    render(<DesktopChrome variant="dedi" />);
    fireEvent.click(menuButton());
    const keys = screen.getAllByRole('menuitem').map((item) => item.getAttribute('aria-keyshortcuts'));
    expect(keys).toEqual([null, null, 'F1', 'Control+Q']);
  });
});

describe('F1 and Ctrl+Q', () => {
  it.each<[string, KeyboardEventInit, 'help' | 'quit' | null]>([
    ['F1', { key: 'F1' }, 'help'],
    ['Shift+F1', { key: 'F1', shiftKey: true }, null],
    ['Ctrl+Q', { key: 'q', ctrlKey: true }, 'quit'],
    ['Ctrl+Q with Caps Lock', { key: 'Q', ctrlKey: true }, 'quit'],
    ['Ctrl+Shift+Q', { key: 'Q', ctrlKey: true, shiftKey: true }, null],
    ['Ctrl+Alt+Q', { key: 'q', ctrlKey: true, altKey: true }, null],
    ['Q alone', { key: 'q' }, null],
    ['a held key repeating', { key: 'q', ctrlKey: true, repeat: true }, null],
  ])('%s', (_what, init, expected) => {
    expect(appKeyOf(new KeyboardEvent('keydown', init))).toBe(expected);
  });

  function Keys({ variant }: { variant: ChromeVariant }) {
    useAppKeys(variant);
    return null;
  }

  it('act on the window, once, following the layout, and not after something else took the key', async () => {
    const view = render(<Keys variant="dedi" />);
    fireEvent.keyDown(window, { key: 'F1' });
    expect(events).toEqual(['velmora:open-help']);
    view.rerender(<Keys variant="login" />);
    await act(async () => {
      fireEvent.keyDown(document.body, { key: 'F1' });
      await settle();
    });
    expect(events).toEqual(['velmora:open-help']);
    expect(shell.commandCalls('plugin:opener|open_url')).toEqual([{ url: 'https://corvane.ge' }]);

    const taken = new KeyboardEvent('keydown', { key: 'q', ctrlKey: true, bubbles: true, cancelable: true });
    taken.preventDefault();
    window.dispatchEvent(taken);
    await act(async () => {
      fireEvent.keyDown(document.body, { key: 'q', ctrlKey: true });
      await settle();
    });
    expect(shell.commandCalls('plugin:process|exit')).toEqual([{}]);
    view.unmount();
    fireEvent.keyDown(window, { key: 'F1' });
    expect(events).toEqual(['velmora:open-help']);
  });
});
