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

// The page load's one look: armed until the mail view is first active, then waiting (4 s, the
// check, the question), given up if the view stops being active or the root goes away first.
// React's development mode runs an effect, its clean-up and the effect again at once, so a
// clean-up gives the look up only if no effect has taken it back by the next microtask.
interface Look {
  live: boolean;
  releasing: boolean;
  timer: number;
}
let armed = true;
let look: Look | null = null;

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
    if (!active) return;
    if (armed) {
      armed = false;
      const current: Look = { live: true, releasing: false, timer: 0 };
      current.timer = window.setTimeout(() => void run(current), PROMPT_DELAY_MS);
      look = current;
    } else if (look?.releasing) {
      look.releasing = false;
    } else {
      return;
    }
    const held = look;
    return () => {
      held.releasing = true;
      queueMicrotask(() => {
        if (!held.releasing) return;
        held.live = false;
        window.clearTimeout(held.timer);
        if (look === held) look = null;
      });
    };
  }, [active]);

  async function run(current: Look): Promise<void> {
    const result = await checkForUpdate();
    if (!current.live || result.status !== 'available') return;
    const { offer } = result;
    // A copy that cannot update itself (the package manager's, say) is never asked to; the
    // updates card tells how to get the version instead.
    if (!offer.canInstall) return;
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
  }
}

export function StartupUpdatePrompt({ active }: { active: boolean }) {
  useStartupUpdatePrompt(active);
  return null;
}
