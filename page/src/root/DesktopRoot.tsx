// The component the page renders at boot: the login layout while no account is signed in (or
// while another mailbox is being added), else the mail layout. It also owns signing out of
// everything, the loss of the last session, the add-account and sign-out links, the About
// dialog's open state, the window's F1 and Ctrl+Q keys, the automatic update offer, the spelling
// checker's languages, the shell's texts for its life in the background and, while the mail layout
// is shown, the watcher wiring and the notification clicks.
import { useCallback, useEffect, useRef, useState } from 'react';
import { AboutDialog } from '../about/AboutDialog';
import { sendBackgroundTexts } from '../background/texts';
import { useAppKeys } from '../chrome/appActions';
import { DesktopChrome } from '../chrome/DesktopChrome';
import { useLocale } from '../core/locale';
import { navigation } from '../core/navigation';
import { pageEvents } from '../core/pageEvents';
import { LoginScreen } from '../login/LoginScreen';
import { DediController } from '../mail/DediController';
import { listenNotificationClicks } from '../notifications/clicks';
import { NotificationPrompt } from '../notifications/NotificationPrompt';
import { NotificationsCardHost } from '../notifications/NotificationsCardHost';
import { hasActiveSession as isSignedIn } from '../session/accounts';
import { tokenVaultSettled } from '../session/tokenVault';
import { signOutAll } from '../login/signIn';
import { listen, openUrl, setSpellCheckingLanguages, shellEvents } from '../shell/bridge';
import { installLiveRegions } from '../ui/announce';
import { installFocusRescue, installRegionKeys } from '../ui/focus';
import { UpdatesCardMount } from '../updates/UpdatesCardMount';
import { useStartupUpdatePrompt } from '../updates/startupUpdatePrompt';
import { PAGE_VERSION } from '../updates/updater';
import { clearAllUnread, configureWatcher } from '../watcher/unread';
import { startWatcherWiring, stopWatcherWiring } from './watcherWiring';
import { replayPendingOpen } from '../notifications/openFromNotification';

export const SIDEBAR_BODY_CLASS = 'has-app-sidebar';

function linkHref(target: EventTarget | null): string | null {
  const element = target instanceof Element ? target : target instanceof Node ? target.parentElement : null;
  const anchor = element?.closest('a');
  return anchor ? anchor.getAttribute('href') : null;
}

function isAddAccountLink(href: string): boolean {
  return href.startsWith('/login') && (href.includes('add=1') || href.includes('add=true'));
}

// The About dialog's links open with the desktop's handler.
function openLink(url: string): void {
  openUrl(url).catch((error: unknown) => {
    console.error(
      `velmora: the link could not be opened (${url}): ${error instanceof Error ? error.message : String(error)}`,
    );
  });
}

export function DesktopRoot() {
  const locale = useLocale();
  const [signedIn, setSignedIn] = useState(isSignedIn);
  const [adding, setAdding] = useState(false);
  const [aboutOpen, setAboutOpen] = useState(false);
  const mailShown = signedIn && !adding;

  useStartupUpdatePrompt(mailShown);

  // For the keyboard and screen readers, on every screen: the focus never falls to the body when
  // its control goes away, F6 moves between the panels, and the live regions are in place before
  // anything is announced.
  useEffect(() => {
    installLiveRegions();
    const stopRescue = installFocusRescue();
    const stopRegions = installRegionKeys();
    return () => {
      stopRescue();
      stopRegions();
    };
  }, []);
  useAppKeys(mailShown ? 'dedi' : 'login');

  // The watcher's notification texts follow the language.
  const configuredLocale = useRef(locale);
  useEffect(() => {
    if (configuredLocale.current === locale) return;
    configuredLocale.current = locale;
    if (mailShown) configureWatcher();
  }, [locale, mailShown]);

  // The shell's own texts for its life in the background follow the language.
  useEffect(() => {
    sendBackgroundTexts();
  }, [locale]);

  // Spelling follows the page's language; without it the desktop's languages still serve.
  useEffect(() => {
    setSpellCheckingLanguages([locale]).catch((error: unknown) => {
      console.debug(
        `velmora: the spelling languages could not be set: ${error instanceof Error ? error.message : String(error)}`,
      );
    });
  }, [locale]);

  // The mail layout's companions: the body marker, the watcher, notification clicks and the
  // message a notification asked for before the reload.
  useEffect(() => {
    if (!mailShown) {
      stopWatcherWiring();
      return;
    }
    document.body.classList.add(SIDEBAR_BODY_CLASS);
    startWatcherWiring();
    const stopClicks = listenNotificationClicks();
    const cancelReplay = replayPendingOpen();
    const onNotificationsPref = () => configureWatcher();
    window.addEventListener(pageEvents.notificationsPref, onNotificationsPref);
    return () => {
      document.body.classList.remove(SIDEBAR_BODY_CLASS);
      stopWatcherWiring();
      stopClicks();
      cancelReplay();
      window.removeEventListener(pageEvents.notificationsPref, onNotificationsPref);
    };
  }, [mailShown]);

  useEffect(() => {
    const open = () => setAboutOpen(true);
    window.addEventListener(pageEvents.openAbout, open);
    const stopMenu = listen(shellEvents.menuAbout, open);
    return () => {
      window.removeEventListener(pageEvents.openAbout, open);
      stopMenu();
    };
  }, []);

  // Everything local goes at once; the service is told in the background, so a silent service
  // cannot hold the mail view. The next sign-in starts at the inbox, not at the previous user's
  // folder or message.
  const logout = useCallback(() => {
    void signOutAll();
    clearAllUnread();
    window.history.replaceState(null, '', '/inbox');
    setAdding(false);
    setSignedIn(false);
  }, []);

  useEffect(() => {
    if (!signedIn) return;
    const onAuthLost = () => {
      setAdding(false);
      const still = isSignedIn();
      if (!still) window.history.replaceState(null, '', '/inbox');
      setSignedIn(still);
    };
    const onLogout = () => logout();
    const onClick = (event: MouseEvent) => {
      const href = linkHref(event.target);
      if (href === null) return;
      if (href === '/logout') {
        event.preventDefault();
        logout();
      } else if (isAddAccountLink(href)) {
        event.preventDefault();
        setAdding(true);
      }
    };
    window.addEventListener(pageEvents.authLost, onAuthLost);
    window.addEventListener(pageEvents.logout, onLogout);
    document.addEventListener('click', onClick);
    return () => {
      window.removeEventListener(pageEvents.authLost, onAuthLost);
      window.removeEventListener(pageEvents.logout, onLogout);
      document.removeEventListener('click', onClick);
    };
  }, [signedIn, logout]);

  // The token map's read may answer after the cached mail view is shown: without the active
  // mailbox's token the view gives way to sign-in, as when a session is lost.
  const signedInNow = useRef(signedIn);
  signedInNow.current = signedIn;
  useEffect(() => {
    let live = true;
    void tokenVaultSettled().then(() => {
      if (!live || !signedInNow.current || isSignedIn()) return;
      window.history.replaceState(null, '', '/inbox');
      setAdding(false);
      setSignedIn(false);
    });
    return () => {
      live = false;
    };
  }, []);

  const onAuthenticated = () => {
    const wasSignedIn = signedIn;
    setAdding(false);
    const path = window.location.pathname;
    if (path === '/' || path === '') window.history.replaceState(null, '', '/inbox');
    if (wasSignedIn) {
      // Another mailbox was added: the page starts again with it active.
      navigation.load('/inbox');
      return;
    }
    setSignedIn(true);
  };

  const about = (
    <AboutDialog open={aboutOpen} onClose={() => setAboutOpen(false)} version={PAGE_VERSION} onOpenLink={openLink} />
  );

  if (!mailShown) {
    const addingHere = signedIn && adding;
    return (
      <div className="desktop-root desktop-root--login">
        <DesktopChrome variant="login" />
        <LoginScreen
          addingAccount={addingHere}
          {...(addingHere ? { onCancelAdd: () => setAdding(false) } : {})}
          onAuthenticated={onAuthenticated}
        />
        {about}
      </div>
    );
  }
  return (
    <div className="desktop-root desktop-root--dedi">
      <DesktopChrome variant="dedi" />
      <DediController />
      <NotificationsCardHost />
      <UpdatesCardMount />
      <NotificationPrompt active={mailShown} />
      {about}
    </div>
  );
}
