import { act, fireEvent, render, screen } from '@testing-library/react';
import { useLayoutEffect } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { FakeShell } from '../shell/fakeShell';
import { settle } from '../testing/session';
import { DRAG_REGION_ATTRIBUTE, DesktopChrome, isMacPlatform } from './DesktopChrome';

const overridden: (keyof Navigator)[] = [];

function pretend(values: Partial<Record<'platform' | 'userAgent' | 'userAgentData', unknown>>): void {
  for (const [key, value] of Object.entries(values)) {
    Object.defineProperty(window.navigator, key, { value, configurable: true });
    overridden.push(key as keyof Navigator);
  }
}

afterEach(() => {
  for (const key of overridden.splice(0)) delete (window.navigator as unknown as Record<string, unknown>)[key];
});

const LINUX_AGENT =
  'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15';
const MAC_AGENT = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_4) AppleWebKit/605.1.15 (KHTML, like Gecko)';

describe('isMacPlatform', () => {
  it.each<[string, Partial<Record<'platform' | 'userAgent' | 'userAgentData', unknown>>, boolean]>([
    ['the user-agent data says macOS', { userAgentData: { platform: 'macOS' }, platform: 'Linux x86_64' }, true],
    [
      'the user-agent data says Linux',
      { userAgentData: { platform: 'Linux' }, platform: 'MacIntel', userAgent: LINUX_AGENT },
      false,
    ],
    ['no user-agent data, a Mac platform', { platform: 'MacIntel', userAgent: LINUX_AGENT }, true],
    ['only the user agent names a Mac', { platform: '', userAgent: MAC_AGENT }, true],
    ['Linux throughout', { platform: 'Linux x86_64', userAgent: LINUX_AGENT }, false],
    ['Windows', { platform: 'Win32', userAgent: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)' }, false],
  ])('%s', (_what, values, expected) => {
    pretend(values);
    expect(isMacPlatform()).toBe(expected);
  });
});

describe('the window chrome', () => {
  it('off macOS: root markers, two drag areas and the three window buttons', async () => {
    pretend({ platform: 'Linux x86_64', userAgent: LINUX_AGENT });
    const shell = new FakeShell().install();
    const root = document.documentElement;
    const { container, rerender, unmount } = render(<DesktopChrome variant="login" />);
    expect([...root.classList].sort()).toEqual(['desktop-app', 'desktop-windows']);
    expect(root.dataset.desktopChrome).toBe('login');
    const layer = container.querySelector('.desktop-chrome.desktop-chrome--login')!;
    expect(layer.getAttribute('aria-hidden')).toBeNull();
    const drags = [...layer.querySelectorAll('.desktop-chrome__drag')];
    expect(drags.map((d) => d.className)).toEqual([
      'desktop-chrome__drag desktop-chrome__drag--leading',
      'desktop-chrome__drag desktop-chrome__drag--trailing',
    ]);
    expect(drags.every((d) => d.hasAttribute(DRAG_REGION_ATTRIBUTE))).toBe(true);

    const buttons = [...layer.querySelectorAll('button.desktop-chrome__btn')];
    expect(buttons.map((b) => b.getAttribute('aria-label'))).toEqual(['Minimize', 'Maximize', 'Close']);
    expect(buttons.map((b) => b.hasAttribute(DRAG_REGION_ATTRIBUTE))).toEqual([false, false, false]);
    expect(buttons[2]?.classList.contains('desktop-chrome__btn--close')).toBe(true);
    expect(buttons.map((b) => b.querySelector('svg')?.getAttribute('width'))).toEqual(['10', '10', '10']);
    await act(async () => {
      for (const label of ['Minimize', 'Maximize', 'Close']) fireEvent.click(screen.getByLabelText(label));
      await settle();
    });
    expect(shell.calls.map((c) => c.name)).toEqual([
      'plugin:window|minimize',
      'plugin:window|toggle_maximize',
      'plugin:window|close',
    ]);

    rerender(<DesktopChrome variant="dedi" />);
    expect(root.dataset.desktopChrome).toBe('dedi');
    expect(container.querySelector('.desktop-chrome--dedi')).not.toBeNull();
    unmount();
    expect(root.classList.length).toBe(0);
    expect(root.dataset.desktopChrome).toBeUndefined();
  });

  it.each([
    ['off macOS', { platform: 'Linux x86_64', userAgent: LINUX_AGENT }, 3, 'desktop-windows'],
    ['on macOS', { platform: 'MacIntel', userAgent: MAC_AGENT }, 0, 'desktop-macos'],
  ])("%s the first frame already has the platform's buttons and root marker", (_what, platform, buttons, marker) => {
    pretend(platform);
    // What the browser would paint first: the document as it stands when the first commit's
    // layout effects have run, before any effect or second render.
    const painted: [number, boolean][] = [];
    function FirstPaint() {
      useLayoutEffect(() => {
        painted.push([
          document.querySelectorAll('.desktop-chrome__btn').length,
          document.documentElement.classList.contains(marker),
        ]);
      }, []);
      return null;
    }
    render(
      <>
        <DesktopChrome variant="login" />
        <FirstPaint />
      </>,
    );
    expect(painted).toEqual([[buttons, true]]);
  });

  it('on macOS: no buttons of its own, hidden from assistive technology', () => {
    pretend({ platform: 'MacIntel', userAgent: MAC_AGENT });
    const { container } = render(<DesktopChrome variant="dedi" />);
    expect([...document.documentElement.classList].sort()).toEqual(['desktop-app', 'desktop-macos']);
    const layer = container.querySelector('.desktop-chrome')!;
    expect(layer.getAttribute('aria-hidden')).toBe('true');
    expect(layer.querySelectorAll('.desktop-chrome__drag')).toHaveLength(2);
    expect(layer.querySelector('button')).toBeNull();
  });
});
