// Languages and the translation lookup. English is the source language: every text's key is its
// English wording, and English has no table. The root element's lang is the current locale; the
// tables load on demand, so the first paint pays only for the current one.
import { useSyncExternalStore } from 'react';
import { appName, brandName, currency, dialPrefix, rawConfig } from './config';
import { readCookie, readLocal, writeCookie, writeLocal } from './storage';

export const SUPPORTED_LOCALES = ['en', 'az', 'ru', 'ka', 'uz', 'kk'] as const;
export type Locale = (typeof SUPPORTED_LOCALES)[number];
const BUILT_IN_LOCALES: readonly Locale[] = ['az', 'en', 'ru'];

export const LOCALE_STORAGE_KEY = 'velmora-locale';
export const LOCALE_COOKIE = 'app_locale';

export const localeDisplayNames: Readonly<Record<Locale, string>> = {
  en: 'English',
  az: 'Azərbaycanca',
  ru: 'Русский',
  ka: 'ქართული',
  uz: 'Oʻzbekcha',
  kk: 'Қазақша',
};

const FLAG_REGIONS: Readonly<Record<Locale, string>> = { en: 'GB', az: 'AZ', ru: 'RU', ka: 'GE', uz: 'UZ', kk: 'KZ' };

// The regional-indicator flag of a locale; any other code upper-cased.
export function localeFlag(code: string): string {
  const region = isSupported(code) ? FLAG_REGIONS[code] : undefined;
  if (!region) return code.toUpperCase();
  return String.fromCodePoint(...[...region].map((c) => 0x1f1e6 + c.charCodeAt(0) - 65));
}

type Table = Readonly<Record<string, string>>;
type TableLocale = Exclude<Locale, 'en'>;

// One chunk per table; nothing loads until asked for.
const tableLoaders: Readonly<Record<TableLocale, () => Promise<{ default: Table }>>> = {
  az: () => import('../../i18n/az.json'),
  ru: () => import('../../i18n/ru.json'),
  ka: () => import('../../i18n/ka.json'),
  uz: () => import('../../i18n/uz.json'),
  kk: () => import('../../i18n/kk.json'),
};
const loadedTables = new Map<string, Table>();
const pendingTables = new Map<string, Promise<void>>();

function isSupported(code: string): code is Locale {
  return (SUPPORTED_LOCALES as readonly string[]).includes(code);
}

// English, or a locale with a table (all six are).
function isAvailable(code: string): code is Locale {
  return code === 'en' || Object.prototype.hasOwnProperty.call(tableLoaders, code);
}

export function loadLocaleTable(code: string): Promise<void> {
  if (code === 'en' || !isAvailable(code) || loadedTables.has(code)) return Promise.resolve();
  let pending = pendingTables.get(code);
  if (!pending) {
    pending = tableLoaders[code as TableLocale]()
      .then((module) => {
        loadedTables.set(code, module.default);
      })
      .catch((error: unknown) => {
        console.error(`velmora: could not load the ${code} translations: ${String(error)}`);
      })
      .finally(() => {
        pendingTables.delete(code);
      });
    pendingTables.set(code, pending);
  }
  return pending;
}

export function isLocaleTableLoaded(code: string): boolean {
  return code === 'en' || loadedTables.has(code);
}

export function enabledLocales(): Locale[] {
  let configured = rawConfig().locales;
  if (typeof configured === 'string') configured = configured.split(',');
  const source: unknown[] = Array.isArray(configured) ? configured : [...BUILT_IN_LOCALES];
  const out: Locale[] = [];
  for (const entry of source) {
    const code = String(entry).trim().toLowerCase();
    if (isSupported(code) && !out.includes(code)) out.push(code);
  }
  return out.length > 0 ? out : [...BUILT_IN_LOCALES];
}

export function defaultLocale(): Locale {
  return enabledLocales().find((code) => isAvailable(code)) ?? 'en';
}

function isUsable(code: string | null | undefined): code is Locale {
  return !!code && (enabledLocales() as string[]).includes(code) && isAvailable(code);
}

export function currentLocale(): Locale {
  const lang = document.documentElement.getAttribute('lang');
  return isUsable(lang) ? lang : defaultLocale();
}

function persistLocale(code: Locale): void {
  writeLocal(LOCALE_STORAGE_KEY, code);
  writeCookie(LOCALE_COOKIE, code);
}

// Bundle boot: cookie, storage, the document's lang, the default. The cookie is not rewritten.
export function initLocale(): Locale {
  const root = document.documentElement;
  const candidates = [readCookie(LOCALE_COOKIE), readLocal(LOCALE_STORAGE_KEY), root.getAttribute('lang')];
  const chosen = candidates.find((code) => isUsable(code)) ?? defaultLocale();
  root.setAttribute('lang', chosen);
  if (readLocal(LOCALE_STORAGE_KEY) !== chosen) writeLocal(LOCALE_STORAGE_KEY, chosen);
  announcedLocale = chosen;
  return chosen;
}

// What subscribers were last told; changes only once the new table is there, so no render shows
// a half-switched language.
let announcedLocale: Locale | null = null;
const localeListeners = new Set<() => void>();

function announce(code: Locale): void {
  announcedLocale = code;
  for (const listener of [...localeListeners]) listener();
}

// Makes a locale current; resolves once its table is loaded and subscribers have re-rendered. A
// code this deployment does not enable counts as unavailable, like an unknown one.
export function setLocale(code: string): Promise<void> {
  const next: Locale = isUsable(code) ? code : defaultLocale();
  const root = document.documentElement;
  if (next === currentLocale() && root.getAttribute('lang') === next) {
    persistLocale(next);
    return Promise.resolve();
  }
  root.setAttribute('lang', next);
  persistLocale(next);
  if (isLocaleTableLoaded(next)) {
    announce(next);
    return Promise.resolve();
  }
  return loadLocaleTable(next).then(() => {
    if (currentLocale() === next) announce(next);
  });
}

function subscribeLocale(listener: () => void): () => void {
  localeListeners.add(listener);
  return () => {
    localeListeners.delete(listener);
  };
}

function localeSnapshot(): Locale {
  return announcedLocale ?? currentLocale();
}

// Components with translated text subscribe, so a change re-renders every visible text at once.
export function useLocale(): Locale {
  return useSyncExternalStore(subscribeLocale, localeSnapshot, localeSnapshot);
}

export type PlaceholderValues = Readonly<Record<string, string | number | boolean | null | undefined>>;

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

// Fills {name} placeholders in one pass, so a value that itself holds braces stays as given.
export function fillPlaceholders(text: string, values: PlaceholderValues): string {
  return text.replace(PLACEHOLDER, (whole, name: string) => {
    if (!Object.prototype.hasOwnProperty.call(values, name)) return whole;
    const value = values[name];
    return value === undefined ? whole : String(value);
  });
}

// The locale whose table texts come from: the current one, or while its table is still loading,
// the one subscribers were last told about.
function textLocale(): string {
  const current = currentLocale();
  return isLocaleTableLoaded(current) ? current : (announcedLocale ?? current);
}

export function lookup(key: string, locale: string = textLocale()): string {
  const table = loadedTables.get(locale);
  const entry = table && Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;
  return entry ? entry : key;
}

// The text of an English key in the current locale, placeholders filled. {app}, {brand},
// {currency} and {dial} come from the configuration unless the caller gives its own.
export function translate(key: string, values: PlaceholderValues = {}): string {
  return fillPlaceholders(lookup(key), {
    app: appName(),
    brand: brandName(),
    currency: currency(),
    dial: dialPrefix(),
    ...values,
  });
}

// Marks a literal as a translation key that reaches translate() later (through a variable), so
// the key scan finds it. Returns the key unchanged.
export function tk<const K extends string>(key: K): K {
  return key;
}

// Tests only: forget loaded tables and subscribers' last announcement.
export function resetLocaleForTests(): void {
  loadedTables.clear();
  pendingTables.clear();
  announcedLocale = null;
}
