// The texts the shell shows for the program's life in the background, in the page's language:
// its status item's menu and tooltip, the note on the first close of the window, and the reason
// it gives the desktop for running without a window. The shell cannot translate; the page sends
// them at boot and whenever the language changes.
import { translate } from '../core/locale';
import { setBackgroundTexts, type BackgroundTexts } from '../shell/bridge';

export function backgroundTexts(): BackgroundTexts {
  return {
    showWindow: translate('Show {app}'),
    checkMail: translate('Check for new mail'),
    quit: translate('Quit'),
    // The shell fills the total in.
    unread: translate('{n} unread', { n: '{count}' }),
    noUnread: translate('No unread mail'),
    noteTitle: translate('{app} is still running'),
    noteBody: translate(
      '{app} keeps checking for new mail while its window is closed. To quit, open {app} again and choose Quit in its menu, or press Ctrl+Q.',
    ),
    backgroundReason: translate('{app} checks for new mail and shows notifications while its window is closed.'),
  };
}

// Without a shell (a plain browser) there is no one to tell.
export function sendBackgroundTexts(): void {
  setBackgroundTexts(backgroundTexts()).catch((error: unknown) => {
    console.debug(
      `velmora: the background texts could not be sent: ${error instanceof Error ? error.message : String(error)}`,
    );
  });
}
