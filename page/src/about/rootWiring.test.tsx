// The root's part: where the About dialog opens from, and when the automatic update offer runs.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { navigation } from '../core/navigation';
import { resetSignInForTests } from '../login/signIn';
import { FakeShell } from '../shell/fakeShell';
import { ADA, settle, signedIn } from '../testing/session';
import { loadTokenVault } from '../session/tokenVault';

type RootModule = typeof import('../root/DesktopRoot');

// A fresh page load: the root's modules start over (the automatic offer's once-per-load state)
// and read the stored sessions again.
async function pageLoad(): Promise<RootModule['DesktopRoot']> {
  vi.resetModules();
  await (await import('../session/tokenVault')).loadTokenVault();
  return (await import('../root/DesktopRoot')).DesktopRoot;
}

const WINDOW_REQUESTS = ['plugin:window|show', 'plugin:window|set_focus', 'plugin:window|unminimize'];

function windowRequests(shell: FakeShell): string[] {
  return shell.calls.map((c) => c.name).filter((name) => WINDOW_REQUESTS.includes(name));
}

beforeEach(() => {
  resetSignInForTests();
  vi.spyOn(navigation, 'load').mockImplementation(() => {});
  window.history.replaceState(null, '', '/');
  window.__APP_CONFIG__ = { projectName: 'Corvane' };
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('the About dialog in the root', () => {
  it('opens over the login layout from the application menu, without showing or focusing the window', async () => {
    const shell = new FakeShell().install();
    await loadTokenVault();
    const DesktopRoot = await pageLoad();
    render(<DesktopRoot />);
    expect(document.querySelector('.desktop-root--login')).not.toBeNull();
    expect(document.querySelector('.about-modal')).toBeNull();
    await act(async () => {
      shell.emit('velmora://menu-about', null);
      await settle();
    });
    expect(screen.getByRole('dialog', { name: 'Corvane' })).not.toBeNull();
    expect(document.querySelector('.desktop-root--login')).not.toBeNull();
    expect(windowRequests(shell)).toEqual([]);

    // Opening again while open changes nothing; the close button closes it.
    await act(async () => {
      shell.emit('velmora://menu-about', null);
      await settle();
    });
    expect(document.querySelectorAll('.about-modal')).toHaveLength(1);
    fireEvent.click(document.querySelector('.about-dialog__close')!);
    expect(document.querySelector('.about-modal')).toBeNull();
  });

  it('opens over the mail layout from the page event and from the window menu; its links go to the desktop', async () => {
    const shell = await signedIn(ADA);
    window.__APP_CONFIG__ = { projectName: 'Corvane', apiBaseUrl: 'https://corvane.ge' };
    const DesktopRoot = await pageLoad();
    render(<DesktopRoot />);
    await act(async () => {
      await settle();
    });
    expect(document.querySelector('.desktop-root--dedi')).not.toBeNull();
    act(() => {
      window.dispatchEvent(new Event('velmora:open-about'));
    });
    expect(document.querySelector('.about-modal')).not.toBeNull();
    await act(async () => {
      fireEvent.click(screen.getByText('Support'));
      await settle();
    });
    expect(shell.commandCalls('plugin:opener|open_url')).toEqual([{ url: 'https://corvane.ge' }]);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(document.querySelector('.about-modal')).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Menu' }));
    fireEvent.click(screen.getByRole('menuitem', { name: /^About Corvane/ }));
    expect(document.querySelector('.about-modal')).not.toBeNull();
    expect(windowRequests(shell)).toEqual([]);
  });

  it("the window menu's Settings and F1 reach the mail view's settings and help", async () => {
    await signedIn(ADA);
    const DesktopRoot = await pageLoad();
    window.history.replaceState(null, '', '/inbox');
    render(<DesktopRoot />);
    await act(async () => {
      await settle();
    });
    fireEvent.click(screen.getByRole('button', { name: 'Menu' }));
    await act(async () => {
      fireEvent.click(screen.getByRole('menuitem', { name: /^Settings/ }));
      await settle();
    });
    expect(window.location.pathname).toBe('/settings');
    await act(async () => {
      fireEvent.keyDown(window, { key: 'F1' });
      await settle();
    });
    expect(window.location.pathname).toBe('/help');
    // Already there: no second history entry.
    const length = window.history.length;
    act(() => {
      fireEvent.keyDown(window, { key: 'F1' });
    });
    expect(window.history.length).toBe(length);
  });
});

describe('the automatic update offer in the root', () => {
  async function checksAfter(ms: number, shell: FakeShell): Promise<number> {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(ms);
    });
    return shell.commandCalls('plugin:updater|check').length;
  }

  it('runs once the mail layout is shown', async () => {
    const shell = await signedIn(ADA);
    shell.onCommand('plugin:updater|check', () => null);
    const DesktopRoot = await pageLoad();
    vi.useFakeTimers();
    render(<DesktopRoot />);
    expect(await checksAfter(3_900, shell)).toBe(0);
    expect(await checksAfter(200, shell)).toBe(1);
  });

  it('does not run on the login screen, nor while a mailbox is being added', async () => {
    let shell = new FakeShell().install();
    await loadTokenVault();
    let DesktopRoot = await pageLoad();
    vi.useFakeTimers();
    let view = render(<DesktopRoot />);
    expect(await checksAfter(10_000, shell)).toBe(0);
    view.unmount();
    vi.useRealTimers();

    shell = await signedIn(ADA);
    DesktopRoot = await pageLoad();
    vi.useFakeTimers();
    view = render(<DesktopRoot />);
    expect(await checksAfter(1_000, shell)).toBe(0);
    const add = document.createElement('a');
    add.setAttribute('href', '/login?mode=mail&add=1');
    document.body.append(add);
    act(() => {
      add.addEventListener('click', (event) => event.preventDefault());
      fireEvent.click(add);
    });
    expect(document.querySelector('.desktop-root--login')).not.toBeNull();
    expect(await checksAfter(10_000, shell)).toBe(0);
    add.remove();
  });
});
