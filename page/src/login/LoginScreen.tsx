// The login layout: the form column (logotype, the sign-in or code step, a footer with the
// language switcher) and a decorative column with the product's claims. The sign-in client does
// the work; this screen only collects the input, shows failures and reports success.
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { BrandLogotype } from '../core/BrandLogotype';
import { brandName, defaultApiBaseUrl } from '../core/config';
import { openExternal } from '../core/links';
import { enabledLocales, localeDisplayNames, localeFlag, setLocale, tk, translate, useLocale } from '../core/locale';
import { describeError } from '../api/errors';
import { FormField } from '../ui/FormField';
import { signIn, verifyTwoFactor } from './signIn';

export interface LoginScreenProps {
  addingAccount?: boolean;
  onCancelAdd?: () => void;
  onAuthenticated: () => void;
}

// A sample mailbox address, not language: shown the same in every locale.
const SAMPLE_ADDRESS = 'name@yourcompany.com';
const SIGN_IN_FAILED = tk('Sign-in failed');
const VERIFICATION_FAILED = tk('Verification failed');

function ErrorBox({ text }: { text: string }) {
  if (!text) return null;
  return (
    <div className="login-error" role="alert">
      <img className="login-error__icon" src="/img/icons/exclamation-triangle.svg" alt="" draggable={false} />
      <span className="login-error__text">{text}</span>
    </div>
  );
}

function LanguageSwitcher() {
  const current = useLocale();
  return (
    <nav className="language-switcher language-switcher--footer" aria-label={translate('Language')}>
      {enabledLocales().map((code) => {
        const active = code === current;
        return (
          <button
            key={code}
            type="button"
            className={active ? 'language-switcher__item is-active' : 'language-switcher__item'}
            lang={code}
            aria-current={active ? 'true' : 'false'}
            title={localeDisplayNames[code]}
            onClick={() => void setLocale(code)}
          >
            {localeFlag(code)}
          </button>
        );
      })}
    </nav>
  );
}

export function LoginScreen({ addingAccount = false, onCancelAdd, onAuthenticated }: LoginScreenProps) {
  useLocale();
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [code, setCode] = useState('');
  const [challengeToken, setChallengeToken] = useState<string | null>(null);
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const codeInput = useRef<HTMLInputElement>(null);
  const twoFactor = challengeToken !== null;

  useEffect(() => {
    if (twoFactor) codeInput.current?.focus();
  }, [twoFactor]);

  async function submitSignIn(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    if (busy) return;
    setError('');
    setBusy(true);
    try {
      const answer = await signIn(email, password);
      if (answer.twoFactorRequired === true) {
        setCode('');
        setChallengeToken(String(answer.challengeToken));
      } else {
        onAuthenticated();
      }
    } catch (failure) {
      setError(describeError(failure, SIGN_IN_FAILED));
    } finally {
      setBusy(false);
    }
  }

  async function submitCode(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    if (busy || challengeToken === null || code.trim() === '') return;
    setError('');
    setBusy(true);
    try {
      await verifyTwoFactor(challengeToken, code);
      onAuthenticated();
    } catch (failure) {
      setError(describeError(failure, VERIFICATION_FAILED));
    } finally {
      setBusy(false);
    }
  }

  function backToSignIn() {
    setChallengeToken(null);
    setCode('');
    setError('');
  }

  const loginPanel = (
    <div className="c-auth-stage__panel c-auth-stage__panel--login">
      <h1 className="c-split__title">{addingAccount ? translate('Add account') : translate('Sign in')}</h1>
      <p className="c-split__sub">
        {addingAccount
          ? translate('Sign in with another mailbox email and password.')
          : translate('Sign in with your mailbox email and password.')}
      </p>
      <ErrorBox text={error} />
      <form className="c-form" onSubmit={(e) => void submitSignIn(e)}>
        <FormField id="desktop-email" label={translate('Email')}>
          {(control) => (
            <input
              {...control}
              className="input"
              type="email"
              name="email"
              autoComplete="username"
              required
              placeholder={SAMPLE_ADDRESS}
              value={email}
              onChange={(e) => setEmail(e.target.value)}
            />
          )}
        </FormField>
        <FormField id="desktop-password" label={translate('Password')}>
          {(control) => (
            <input
              {...control}
              className="input"
              type="password"
              name="password"
              autoComplete="current-password"
              required
              value={password}
              onChange={(e) => setPassword(e.target.value)}
            />
          )}
        </FormField>
        <button type="submit" className="btn btn--primary btn--md mt-1" disabled={busy}>
          {busy ? translate('Signing in…') : addingAccount ? translate('Add account') : translate('Sign in')}
        </button>
      </form>
      <p className="c-split__alt">
        <button
          type="button"
          className="text-link"
          onClick={() => openExternal(`${defaultApiBaseUrl}/dedi/forgot-password`)}
        >
          {translate('Forgot password?')}
        </button>
      </p>
      {addingAccount && onCancelAdd ? (
        <p className="c-split__alt">
          <button type="button" className="text-link c-auth-stage__back" onClick={onCancelAdd}>
            {translate('Back')}
          </button>
        </p>
      ) : null}
    </div>
  );

  const codePanel = (
    <div className="c-auth-stage__panel c-auth-stage__panel--two-factor">
      <h1 className="c-split__title">{translate('Two-factor authentication')}</h1>
      <p className="c-split__sub">
        {translate('Enter the 6-digit code from your authenticator app, or a recovery code.')}
      </p>
      <ErrorBox text={error} />
      <form className="c-form" onSubmit={(e) => void submitCode(e)}>
        <FormField id="desktop-2fa" label={translate('Verification code')}>
          {(control) => (
            <input
              {...control}
              ref={codeInput}
              className="input input--code"
              type="text"
              name="code"
              required
              autoComplete="one-time-code"
              inputMode="numeric"
              autoCapitalize="off"
              spellCheck={false}
              placeholder="123456"
              value={code}
              onChange={(e) => setCode(e.target.value)}
            />
          )}
        </FormField>
        <button type="submit" className="btn btn--primary btn--md mt-1" disabled={busy || code.trim() === ''}>
          {busy ? translate('Verifying…') : translate('Verify')}
        </button>
      </form>
      <p className="c-split__alt">
        <button type="button" className="text-link c-auth-stage__back" onClick={backToSignIn}>
          {translate('Back')}
        </button>
      </p>
    </div>
  );

  return (
    <main className="c-split desktop-login">
      <section className="c-split__form">
        <header className="c-split__header desktop-login__header">
          <div className="c-split__brand">
            <BrandLogotype />
          </div>
        </header>
        <div className="c-split__form-inner">
          <div
            className={twoFactor ? 'c-auth-stage is-two-factor' : 'c-auth-stage'}
            data-two-factor-pending={twoFactor ? 'true' : 'false'}
          >
            {twoFactor ? codePanel : loginPanel}
          </div>
        </div>
        <footer className="c-split__footer">
          <span className="c-split__copyright">
            © {new Date().getFullYear()} {brandName()}
          </span>
          <LanguageSwitcher />
        </footer>
      </section>
      <section className="c-split__hero">
        <div className="c-split__hero-inner">
          <h2 className="c-split__hero-title">{translate('Email on your own domain, fully managed.')}</h2>
          <p className="c-split__hero-desc">
            {translate(
              'Company mailboxes on your domain — filters, auto-reply, and webmail that stay with the server.',
            )}
          </p>
          <ul className="c-split__points">
            <li>{translate('Your domain, our mail server')}</li>
            <li>{translate('Server-side filters and auto-reply')}</li>
            <li>{translate('Same mailbox on desktop, web, and mobile')}</li>
          </ul>
          <div className="c-split__glow" aria-hidden="true" />
        </div>
      </section>
    </main>
  );
}
