// Every unit test starts from an empty page: no storage, no cookies, no shell, lang "en".
import { afterEach, beforeEach } from 'vitest';
import { cleanup } from '@testing-library/react';
import { resetLocaleForTests } from './core/locale';
import { resetThemeForTests } from './core/theme';
import { resetCacheForTests } from './api/cache';
import { resetRemoteContentForTests } from './reading/remoteContent';
import { resetTokenVaultForTests } from './session/tokenVault';
import { FakeShell } from './shell/fakeShell';

function clearCookies(): void {
  for (const part of document.cookie.split(';')) {
    const name = part.split('=')[0]?.trim();
    if (name) document.cookie = `${name}=; Path=/; Max-Age=0`;
  }
}

beforeEach(() => {
  window.localStorage.clear();
  window.sessionStorage.clear();
  clearCookies();
  document.documentElement.setAttribute('lang', 'en');
  document.documentElement.removeAttribute('data-theme');
  document.documentElement.removeAttribute('style');
  document.documentElement.className = '';
  delete window.__APP_CONFIG__;
  FakeShell.uninstall();
  resetLocaleForTests();
  resetThemeForTests();
  resetCacheForTests();
  resetTokenVaultForTests();
  resetRemoteContentForTests();
});

afterEach(() => {
  cleanup();
});
