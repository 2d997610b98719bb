// The one automatic look for a new version, shortly after the mail view starts: if there is one,
// the system's confirmation dialog offers to install it. It runs at most once per page load, and
// a version offered once is not offered again until the program starts anew (session storage
// lives as long as the program, across reloads of the page).
import { useEffect, useRef } from 'react';
import { tk, translate } from '../core/locale';
import { checkForUpdate, describeUpdateError, installUpdate, UPDATE_INSTALL_FALLBACK } from './updater';

export const PROMPTED_KEY = 'velmora.desktop.update.prompted';
export const PROMPT_DELAY_MS = 4_000;

const ASK_WITH_NOTES = tk(
  '{app} {version} is available.\n\n{notes}\n\nDownload and install now? The app will restart.',
);
const ASK = tk('{app} {version} is available.\n\nDownload and install now? The app will restart.');

// Once per page load: the first time the mail view is active.
let started = false;

// True when the version was not offered yet in this session (and is now marked offered). Without
// usable session storage every offer counts as new.
function firstOfferOf(version: string): boolean {
  try {
    if (window.sessionStorage.getItem(PROMPTED_KEY) === version) return false;
    window.sessionStorage.setItem(PROMPTED_KEY, version);
  } catch {
    // Storage refused: ask anyway.
  }
  return true;
}

// `active`: an account is signed in and none is being added.
export function useStartupUpdatePrompt(active: boolean): void {
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    if (!active || started) return;
    started = true;
    // Cleared when the mail view stops being active or the root goes away before the question:
    // the look is then given up for this page load.
    let live = true;
    const run = async () => {
      const result = await checkForUpdate();
      if (!live || result.status !== 'available') return;
      const { offer } = result;
      if (!firstOfferOf(offer.version)) return;
      const notes = offer.body.trim();
      const question = notes
        ? translate(ASK_WITH_NOTES, { version: offer.version, notes })
        : translate(ASK, { version: offer.version });
      if (!window.confirm(question) || !mounted.current) return;
      try {
        await installUpdate(offer);
      } catch (error) {
        window.alert(describeUpdateError(error, UPDATE_INSTALL_FALLBACK));
      }
    };
    const timer = window.setTimeout(() => void run(), PROMPT_DELAY_MS);
    return () => {
      live = false;
      window.clearTimeout(timer);
    };
  }, [active]);
}

export function StartupUpdatePrompt({ active }: { active: boolean }) {
  useStartupUpdatePrompt(active);
  return null;
}
