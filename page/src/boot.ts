// The bundle's boot, in order: the locale, the theme, the desktop marker, the external-link
// opener and hook. The current locale's table is read before the first render, so that the first
// frame has its texts. The token map's read starts here but is not waited for: the account list
// (not secret) says whether to show the mail view, and its cache paints without any token.
import { initLocale, loadLocaleTable } from './core/locale';
import { initTheme } from './core/theme';
import { installExternalLinkHook, installOpenExternal } from './core/links';
import { installCacheLifecycle } from './api/cache';
import { installThemeMirror } from './api/api';
import { loadTokenVault } from './session/tokenVault';
// The stores that keep something per account register how to forget it when they load; loaded
// here, so that a sign-out or an account's removal forgets it even before the store is first used.
import './outbox/outbox';
import './outbox/unsent';
import './reading/remoteContent';

export async function bootCore(): Promise<void> {
  const locale = initLocale();
  initTheme();
  document.documentElement.classList.add('desktop-app');
  installOpenExternal();
  installExternalLinkHook();
  installThemeMirror();
  installCacheLifecycle();
  void loadTokenVault();
  await loadLocaleTable(locale);
}
