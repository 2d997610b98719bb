// What the window's own menu and its keys do. Most Linux desktops never show the application
// menu, so About, Settings, Help and Quit are reachable from the page as well: the menu button
// beside the window buttons, F1 for Help and Ctrl+Q to quit.
import { useEffect, useRef } from 'react';
import { openAbout } from '../about/openAbout';
import { flushUnsent } from '../outbox/unsent';
import { siteBaseUrl } from '../core/config';
import { translate } from '../core/locale';
import { pageEvents, sendPageEvent } from '../core/pageEvents';
import { invoke, openUrl } from '../shell/bridge';

// Which screen the chrome is drawn over: the sign-in screen or the mail view.
export type ChromeVariant = 'login' | 'dedi';

function textOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export const QUIT_COMMAND = 'plugin:process|exit';

export { openAbout };

export function openSettings(): void {
  sendPageEvent(pageEvents.openSettings);
}

// The mail view has the help center; before signing in there is only the support website.
export function openHelp(variant: ChromeVariant): void {
  if (variant === 'dedi') {
    sendPageEvent(pageEvents.openHelp);
    return;
  }
  const url = siteBaseUrl();
  openUrl(url).catch((error: unknown) => {
    console.error(`velmora: the support website could not be opened (${url}): ${textOf(error)}`);
  });
}

// Ends the program, hidden watcher and all. A message being written is stored first: the page
// gets no unload event when the process ends.
export async function quitApp(): Promise<void> {
  flushUnsent();
  try {
    await invoke(QUIT_COMMAND, {});
  } catch (error) {
    console.error(`velmora: the program could not quit: ${textOf(error)}`);
    window.alert(translate('{app} could not quit. Close it from the system instead.'));
  }
}

export type AppKeyAction = 'help' | 'quit';

export function appKeyOf(event: KeyboardEvent): AppKeyAction | null {
  if (event.defaultPrevented || event.repeat) return null;
  const plain = !event.ctrlKey && !event.altKey && !event.metaKey && !event.shiftKey;
  if (event.key === 'F1' && plain) return 'help';
  if (event.ctrlKey && !event.altKey && !event.metaKey && !event.shiftKey && event.key.toLowerCase() === 'q') {
    return 'quit';
  }
  return null;
}

// F1 and Ctrl+Q on the page's window. Keys typed inside a message (a frame of its own) never
// reach it.
export function useAppKeys(variant: ChromeVariant): void {
  const current = useRef(variant);
  current.current = variant;
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const action = appKeyOf(event);
      if (action === null) return;
      event.preventDefault();
      if (action === 'help') openHelp(current.current);
      else void quitApp();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
}
