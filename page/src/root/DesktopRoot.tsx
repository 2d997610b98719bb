// The component the page renders at boot. Until the login and mail layouts exist it shows which
// of the two the page is in: signed in while the active account has a token.
import { useEffect, useState } from 'react';
import { appName } from '../core/config';
import { translate, useLocale } from '../core/locale';
import { pageEvents } from '../core/pageEvents';
import { accountToken, listAccounts } from '../session/accounts';

function isSignedIn(): boolean {
  return listAccounts().length > 0 && accountToken() !== null;
}

export function DesktopRoot() {
  useLocale();
  const [signedIn, setSignedIn] = useState(isSignedIn);

  useEffect(() => {
    const onAuthLost = () => setSignedIn(isSignedIn());
    window.addEventListener(pageEvents.authLost, onAuthLost);
    return () => window.removeEventListener(pageEvents.authLost, onAuthLost);
  }, []);

  return (
    <main className={`desktop-root ${signedIn ? 'desktop-root--dedi' : 'desktop-root--login'}`}>
      <h1 className="desktop-root__title">{appName()}</h1>
      <p className="desktop-root__status">
        {signedIn ? translate('Loading your mailbox…') : translate('Sign in to continue.')}
      </p>
    </main>
  );
}
