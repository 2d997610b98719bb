// The theme preference ("system", "light" or "dark"), kept in storage and a cookie, and the
// resolved theme on the root element (data-theme and color-scheme). The local choice always
// wins: it is mirrored to the mail service but never read back from it.
import { useSyncExternalStore } from 'react';
import { readCookie, readLocal, writeCookie, writeLocal } from './storage';

export type ThemePreference = 'system' | 'light' | 'dark';
export type ResolvedTheme = 'light' | 'dark';

export const THEME_STORAGE_KEY = 'velmora-theme';
export const THEME_COOKIE = 'app_theme';

export function isThemePreference(value: unknown): value is ThemePreference {
  return value === 'system' || value === 'light' || value === 'dark';
}

export function getThemePreference(): ThemePreference {
  const stored = readLocal(THEME_STORAGE_KEY);
  if (isThemePreference(stored)) return stored;
  const cookie = readCookie(THEME_COOKIE);
  if (isThemePreference(cookie)) return cookie;
  return 'system';
}

const DARK_QUERY = '(prefers-color-scheme: dark)';

function systemPrefersDark(): boolean {
  try {
    return window.matchMedia(DARK_QUERY).matches;
  } catch {
    return false;
  }
}

export function resolveTheme(preference: unknown): ResolvedTheme {
  if (preference === 'dark' || preference === 'light') return preference;
  return systemPrefersDark() ? 'dark' : 'light';
}

export function applyTheme(theme: ResolvedTheme): void {
  const root = document.documentElement;
  root.setAttribute('data-theme', theme);
  root.style.colorScheme = theme;
}

const listeners = new Set<() => void>();

function notify(): void {
  for (const listener of [...listeners]) listener();
}

// How a preference reaches the mail service; set by the API module so that this module stays on
// the boot path without it. Failures are the sender's to swallow.
type ThemeMirror = (preference: ThemePreference) => void;
let mirror: ThemeMirror = () => {};

export function setThemeMirror(send: ThemeMirror): void {
  mirror = send;
}

export function setThemePreference(preference: unknown, options: { syncApi?: boolean } = {}): void {
  const next: ThemePreference = isThemePreference(preference) ? preference : 'system';
  writeLocal(THEME_STORAGE_KEY, next);
  writeCookie(THEME_COOKIE, next);
  applyTheme(resolveTheme(next));
  notify();
  if (options.syncApi ?? true) {
    try {
      mirror(next);
    } catch {
      // The service's copy is only a mirror.
    }
  }
}

// The list header's sun/moon button: the opposite of what is shown now.
export function toggleTheme(): void {
  const shown = resolveTheme(getThemePreference());
  setThemePreference(shown === 'dark' ? 'light' : 'dark', { syncApi: true });
}

let watchingSystem = false;

// Bundle boot: apply the resolved theme; follow the OS while the preference is "system".
export function initTheme(): void {
  applyTheme(resolveTheme(getThemePreference()));
  if (watchingSystem) return;
  watchingSystem = true;
  try {
    window.matchMedia(DARK_QUERY).addEventListener('change', () => {
      if (getThemePreference() !== 'system') return;
      applyTheme(resolveTheme('system'));
      notify();
    });
  } catch {
    // Without the query there is nothing to follow.
  }
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

function resolvedSnapshot(): ResolvedTheme {
  return resolveTheme(getThemePreference());
}

// The preference, for the Appearance settings.
export function useThemePreference(): ThemePreference {
  return useSyncExternalStore(subscribe, getThemePreference, getThemePreference);
}

// The theme shown, for what must match it (the message frame's colours).
export function useResolvedTheme(): ResolvedTheme {
  return useSyncExternalStore(subscribe, resolvedSnapshot, resolvedSnapshot);
}

// Tests only.
export function resetThemeForTests(): void {
  watchingSystem = false;
  listeners.clear();
  mirror = () => {};
}
