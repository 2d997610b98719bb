// A quiet note for the mail view: the protected store has only the native process's memory (no
// system keyring could keep the tokens), so the sign-in ends with this run. Dismissed, it stays
// away until the program starts again (session storage lasts as long as the run).
import { useState, useSyncExternalStore } from 'react';
import { translate, useLocale } from '../core/locale';
import { subscribeTokenStorePersistence, tokenStorePersistent } from '../session/tokenVault';

export const TOKEN_STORE_NOTE_DISMISSED_KEY = 'velmora.desktop.tokenStoreNote.dismissed';

function wasDismissed(): boolean {
  try {
    return window.sessionStorage.getItem(TOKEN_STORE_NOTE_DISMISSED_KEY) === '1';
  } catch {
    return false;
  }
}

function rememberDismissed(): void {
  try {
    window.sessionStorage.setItem(TOKEN_STORE_NOTE_DISMISSED_KEY, '1');
  } catch {
    // Dismissed for this page only.
  }
}

export function TokenStoreNote() {
  useLocale();
  const persistent = useSyncExternalStore(subscribeTokenStorePersistence, tokenStorePersistent);
  const [dismissed, setDismissed] = useState(wasDismissed);
  if (persistent !== false || dismissed) return null;

  function dismiss() {
    rememberDismissed();
    setDismissed(true);
  }

  return (
    <div className="token-store-note" role="status">
      <p className="token-store-note__text">
        {translate('No system keyring is available, so this sign-in is kept only until you quit the app.')}
      </p>
      <button
        type="button"
        className="token-store-note__dismiss"
        aria-label={translate('Dismiss')}
        title={translate('Dismiss')}
        onClick={dismiss}
      >
        <svg width="10" height="10" viewBox="0 0 10 10" fill="none" aria-hidden="true">
          <path d="M0.5 0.5l9 9M9.5 0.5l-9 9" stroke="currentColor" strokeWidth="1.2" />
        </svg>
      </button>
    </div>
  );
}
