import { act, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import {
  currentLocale,
  defaultLocale,
  enabledLocales,
  fillPlaceholders,
  initLocale,
  isLocaleTableLoaded,
  loadLocaleTable,
  localeDisplayNames,
  localeFlag,
  setLocale,
  translate,
  useLocale,
} from './locale';

function configure(locales: unknown, extra: Record<string, unknown> = {}): void {
  window.__APP_CONFIG__ = { locales, ...extra };
}

describe('enabled locales', () => {
  it.each([
    ['upper case, padding, unsupported and repeated entries', ['EN', ' ru', 'xx', 'ru'], ['en', 'ru']],
    ['the deployment writes them as one text', 'en,az,ka,ru,uz,kk', ['en', 'az', 'ka', 'ru', 'uz', 'kk']],
    ['empties between commas are dropped', ' ka,, en ,', ['ka', 'en']],
    ['an empty list falls back to the built-in list', [], ['az', 'en', 'ru']],
    ['a list without a supported code falls back', ['xx', 'de'], ['az', 'en', 'ru']],
    ['no list at all falls back', undefined, ['az', 'en', 'ru']],
    ['a value that is neither list nor text falls back', 7, ['az', 'en', 'ru']],
  ])('%s', (_what, locales, expected) => {
    configure(locales);
    expect(enabledLocales()).toEqual(expected);
  });

  it.each([
    [['ru', 'en'], 'ru'],
    [['xx', 'kk'], 'kk'],
    [[], 'az'],
  ])('the default of %j is %s', (locales, expected) => {
    configure(locales);
    expect(defaultLocale()).toBe(expected);
  });

  it('has display names and flags for every supported code', () => {
    expect(localeDisplayNames.ka).toBe('ქართული');
    expect(localeFlag('ka')).toBe('🇬🇪');
    expect(localeFlag('en')).toBe('🇬🇧');
    expect(localeFlag('kk')).toBe('🇰🇿');
    expect(localeFlag('de')).toBe('DE');
  });
});

describe('the initial locale', () => {
  it('takes the cookie, then storage, then the document, then the default', () => {
    configure('en,az,ka,ru');
    document.cookie = 'app_locale=ka; Path=/';
    window.localStorage.setItem('velmora-locale', 'ru');
    expect(initLocale()).toBe('ka');
    expect(document.documentElement.lang).toBe('ka');
    expect(window.localStorage.getItem('velmora-locale')).toBe('ka');
  });

  it('ignores a cookie naming a locale the deployment does not enable', () => {
    configure('en,ru');
    document.cookie = 'app_locale=ka; Path=/';
    window.localStorage.setItem('velmora-locale', 'ru');
    expect(initLocale()).toBe('ru');
  });

  it.each([
    ['English enabled: the document keeps "en"', 'ru,en', 'en'],
    ['English not enabled: the first enabled locale', 'uz,ru', 'uz'],
  ])('with neither cookie nor storage, %s', (_what, locales, expected) => {
    configure(locales);
    expect(initLocale()).toBe(expected);
    expect(currentLocale()).toBe(expected);
  });

  it('does not rewrite the cookie at boot', () => {
    configure('en,ru');
    window.localStorage.setItem('velmora-locale', 'ru');
    initLocale();
    expect(document.cookie).not.toContain('app_locale');
  });
});

describe('setLocale', () => {
  it.each([
    ['an unsupported code', 'xx'],
    ['a supported code this deployment does not enable', 'ru'],
  ])('selects the default for %s', async (_what, code) => {
    configure('kk,en');
    await setLocale(code);
    expect(currentLocale()).toBe('kk');
    expect(document.documentElement.lang).toBe('kk');
    expect(window.localStorage.getItem('velmora-locale')).toBe('kk');
    expect(document.cookie).toContain('app_locale=kk');
  });

  it('loads the table on demand and only then re-renders subscribers', async () => {
    configure('en,ru,ka');
    initLocale();
    expect(isLocaleTableLoaded('ru')).toBe(false);

    let renders = 0;
    function Probe() {
      useLocale();
      renders += 1;
      return <span>{translate('Something went wrong')}</span>;
    }
    render(<Probe />);
    expect(screen.getByText('Something went wrong')).toBeTruthy();
    const before = renders;

    await act(() => setLocale('ru'));
    expect(isLocaleTableLoaded('ru')).toBe(true);
    expect(isLocaleTableLoaded('ka')).toBe(false);
    expect(screen.getByText('Что-то пошло не так')).toBeTruthy();
    expect(renders).toBe(before + 1);

    // The same locale again only persists it.
    window.localStorage.removeItem('velmora-locale');
    await act(() => setLocale('ru'));
    expect(renders).toBe(before + 1);
    expect(window.localStorage.getItem('velmora-locale')).toBe('ru');
  });

  it('keeps the change when storage refuses the write', async () => {
    configure('en,az');
    const spy = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('QuotaExceededError');
    });
    try {
      await setLocale('az');
    } finally {
      spy.mockRestore();
    }
    expect(currentLocale()).toBe('az');
  });
});

describe('translate', () => {
  it('fills placeholders in English, where there is no table', () => {
    configure('en');
    expect(translate('Move {n} selected messages to Trash?', { n: 3 })).toBe('Move 3 selected messages to Trash?');
  });

  it('gives a missing key back as itself with its placeholders filled', async () => {
    configure('en,ru');
    await loadLocaleTable('ru');
    document.documentElement.lang = 'ru';
    expect(translate('No such key for {name}', { name: 'Ada' })).toBe('No such key for Ada');
  });

  it('puts in the built-in values, and a caller value wins', () => {
    configure('en', { projectName: 'Corvane', projectShortName: 'Corv', currency: 'GEL', dialCode: '995' });
    expect(translate('{app} · {brand} · {currency} · {dial}')).toBe('Corvane · Corv · GEL · +995');
    expect(translate('Welcome to {app}', { app: 'Other' })).toBe('Welcome to Other');
  });

  it('leaves placeholders without a value as written and never fills a value twice', () => {
    expect(translate('{unread} in {folder}', { folder: '{unread}' })).toBe('{unread} in {unread}');
    expect(fillPlaceholders('{a}{b}', { a: 1, b: undefined })).toBe('1{b}');
  });

  it("uses the current locale's table", async () => {
    configure('en,ru');
    await loadLocaleTable('ru');
    document.documentElement.lang = 'ru';
    expect(translate('Request failed: {detail}', { detail: 'HTTP 500' })).toBe('Запрос не выполнен: HTTP 500');
  });
});
