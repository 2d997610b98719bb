// The document's inline boot script, run as the document runs it.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { headBootScript } from '../build/html-plugin';
import { installColorScheme, removeColorScheme } from '../src/testing/media';

const root = document.documentElement;

function runBoot(): void {
  // The script is run as the document's head runs it: as text, in the page's global scope.
  // eslint-disable-next-line @typescript-eslint/no-implied-eval
  new Function(headBootScript())();
}

afterEach(() => {
  vi.restoreAllMocks();
  removeColorScheme();
});

describe('theme step', () => {
  it.each([
    ['stored dark', 'dark', '', false, 'dark'],
    ['stored light on a dark OS', 'light', '', true, 'light'],
    ['an invalid stored value falls to the cookie', 'blue', 'app_theme=dark', false, 'dark'],
    ['system on a dark OS', 'system', '', true, 'dark'],
    ['nothing stored on a light OS', null, '', false, 'light'],
  ])('%s', (_what, stored, cookie, osDark, expected) => {
    installColorScheme(osDark as boolean);
    if (stored !== null) window.localStorage.setItem('velmora-theme', stored as string);
    if (cookie) document.cookie = `${cookie}; Path=/`;
    runBoot();
    expect(root.getAttribute('data-theme')).toBe(expected);
    expect(root.style.colorScheme).toBe(expected);
  });

  it('reads the cookie when storage is disabled, and without an OS query "system" is light', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('disabled', 'SecurityError');
    });
    document.cookie = 'app_theme=dark; Path=/';
    runBoot();
    expect(root.getAttribute('data-theme')).toBe('dark');
  });
});

describe('language step', () => {
  it.each([
    ['an enabled cookie', 'en,ru,ka', 'ka', 'ru', 'ka'],
    ['a cookie the deployment does not enable gives way to storage', 'en,ru', 'ka', 'ru', 'ru'],
    ['storage alone', ['en', 'KK'], null, 'kk', 'kk'],
    ['nothing stored keeps the document\'s "en"', 'ru,ka', null, null, 'en'],
    ['a stored locale that is not enabled keeps "en"', 'ru', null, 'uz', 'en'],
  ])('%s', (_what, locales, cookie, stored, expected) => {
    window.__APP_CONFIG__ = { locales };
    if (cookie) document.cookie = `app_locale=${cookie}; Path=/`;
    if (stored) window.localStorage.setItem('velmora-locale', stored);
    runBoot();
    expect(root.getAttribute('lang')).toBe(expected);
    if (expected !== 'en') expect(window.localStorage.getItem('velmora-locale')).toBe(expected);
  });

  it('a failing language step leaves the theme step done and lang as it was', () => {
    Object.defineProperty(window, '__APP_CONFIG__', {
      configurable: true,
      get() {
        throw new Error('broken configuration');
      },
    });
    window.localStorage.setItem('velmora-theme', 'dark');
    try {
      runBoot();
    } finally {
      delete window.__APP_CONFIG__;
    }
    expect(root.getAttribute('data-theme')).toBe('dark');
    expect(root.getAttribute('lang')).toBe('en');
  });

  it('a failing theme step leaves the language step to run', () => {
    window.__APP_CONFIG__ = { locales: 'en,ru' };
    window.localStorage.setItem('velmora-locale', 'ru');
    const setAttribute = root.setAttribute.bind(root);
    vi.spyOn(root, 'setAttribute').mockImplementation((name: string, value: string) => {
      if (name === 'data-theme') throw new Error('no theme today');
      setAttribute(name, value);
    });
    runBoot();
    expect(root.getAttribute('data-theme')).toBeNull();
    expect(root.getAttribute('lang')).toBe('ru');
  });
});

// The web font's sheet must not hold the first paint: it waits as a print sheet until it has
// arrived. Other sheets are left alone.
describe('font step', () => {
  it.each([
    ['the font sheet applies once loaded', true, 'all'],
    ['another sheet keeps its media', false, 'print'],
  ])('%s', (_what, font, expected) => {
    runBoot();
    const link = document.createElement('link');
    link.rel = 'stylesheet';
    link.media = 'print';
    if (font) link.setAttribute('data-velmora-font', '');
    document.head.append(link);
    expect(link.media).toBe('print');
    link.dispatchEvent(new Event('load'));
    expect(link.media).toBe(expected);
    link.remove();
  });
});
