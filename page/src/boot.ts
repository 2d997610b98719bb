// The bundle's boot, in order: the locale, the theme, the desktop marker, the external-link
// opener and hook. The current locale's table and the token map are then read before the first
// render, so that the first frame has its texts and the page knows whether it is signed in.
import { initLocale, loadLocaleTable } from './core/locale';
import { initTheme } from './core/theme';
import { installExternalLinkHook, installOpenExternal } from './core/links';
import { installCacheLifecycle } from './dedi/cache';
import { installThemeMirror } from './dedi/api';
import { loadTokenVault } from './session/tokenVault';

export async function bootCore(): Promise<void> {
  const locale = initLocale();
  initTheme();
  document.documentElement.classList.add('desktop-app');
  installOpenExternal();
  installExternalLinkHook();
  installThemeMirror();
  installCacheLifecycle();
  await Promise.all([loadLocaleTable(locale), loadTokenVault()]);
}
