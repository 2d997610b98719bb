import { act, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installColorScheme, removeColorScheme } from '../testing/media';
import {
  getThemePreference,
  initTheme,
  resolveTheme,
  setThemeMirror,
  setThemePreference,
  toggleTheme,
  useResolvedTheme,
  useThemePreference,
} from './theme';

const root = document.documentElement;

afterEach(() => removeColorScheme());

describe('the theme preference', () => {
  it.each([
    ['storage wins', 'dark', 'app_theme=light', 'dark'],
    ['a value outside the three is ignored in favour of the cookie', 'blue', 'app_theme=light', 'light'],
    ['with no valid cookie either it is "system"', 'blue', 'app_theme=purple', 'system'],
    ['nothing stored is "system"', null, '', 'system'],
  ])('%s', (_what, stored, cookie, expected) => {
    if (stored !== null) window.localStorage.setItem('velmora-theme', stored);
    if (cookie) document.cookie = `${cookie}; Path=/`;
    expect(getThemePreference()).toBe(expected);
  });

  it.each([
    ['dark', false, 'dark'],
    ['light', true, 'light'],
    ['system', true, 'dark'],
    ['system', false, 'light'],
    ['anything else', true, 'dark'],
  ])('%s resolves to %s when the OS prefers dark is %s', (preference, osDark, expected) => {
    installColorScheme(osDark as boolean);
    expect(resolveTheme(preference)).toBe(expected);
  });

  it('resolves "system" to light when the OS cannot be asked', () => {
    removeColorScheme();
    expect(resolveTheme('system')).toBe('light');
  });

  it('persists, applies, notifies and mirrors a new preference', () => {
    installColorScheme(false);
    const mirror = vi.fn();
    setThemeMirror(mirror);
    let shown = '';
    function Probe() {
      const preference = useThemePreference();
      const resolved = useResolvedTheme();
      shown = `${preference}/${resolved}`;
      return <span>{shown}</span>;
    }
    render(<Probe />);
    act(() => setThemePreference('dark'));
    expect(screen.getByText('dark/dark')).toBeTruthy();
    expect(window.localStorage.getItem('velmora-theme')).toBe('dark');
    expect(document.cookie).toContain('app_theme=dark');
    expect(root.getAttribute('data-theme')).toBe('dark');
    expect(root.style.colorScheme).toBe('dark');
    expect(mirror).toHaveBeenCalledWith('dark');

    mirror.mockClear();
    act(() => setThemePreference('sepia', { syncApi: false }));
    expect(screen.getByText('system/light')).toBeTruthy();
    expect(mirror).not.toHaveBeenCalled();
  });

  it('a failing mirror does not undo the change', () => {
    setThemeMirror(() => {
      throw new Error('offline');
    });
    setThemePreference('light');
    expect(getThemePreference()).toBe('light');
  });

  it('toggles to the opposite of what is shown', () => {
    installColorScheme(true);
    toggleTheme();
    expect(getThemePreference()).toBe('light');
    toggleTheme();
    expect(getThemePreference()).toBe('dark');
  });

  it.each([
    ['system', 'follows', 'dark'],
    ['light', 'ignores', 'light'],
  ])('with preference %s the window %s an OS switch to dark', (preference, _what, expected) => {
    const os = installColorScheme(false);
    window.localStorage.setItem('velmora-theme', preference);
    initTheme();
    expect(root.getAttribute('data-theme')).toBe('light');
    os.setDark(true);
    expect(root.getAttribute('data-theme')).toBe(expected);
  });
});
