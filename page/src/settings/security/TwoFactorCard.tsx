// Two-factor authentication with an authenticator app: status, set-up (key, link and QR code),
// enabling with the mailbox password and a code, disabling and replacing recovery codes. The set-up
// key and the recovery codes live in this component's state only, so leaving the tab forgets them.
import { useEffect, useId, useRef, useState } from 'react';
import type { RecoveryCodesResponse, TwoFactorSetup, TwoFactorStatus } from '../../../../types/dedi';
import { translate, tk, useLocale } from '../../core/locale';
import { describeError } from '../../api/errors';
import { isAbortError } from '../../api/request';
import { NO_AUTHENTICATOR_APP, openAuthenticatorLink } from '../../shell/bridge';
import { FormField } from '../../ui/FormField';
import { Spinner } from '../../ui/Icon';
import { SettingsCard, SettingsNote } from '../../ui/blocks';
import { QrCode } from './QrCode';
import { RecoveryCodesCard } from './RecoveryCodesCard';
import { isSixDigitCode } from './securityRules';
import { useCopied } from './secretActions';

export interface TwoFactorService {
  getTwoFactorStatus(): Promise<TwoFactorStatus | null>;
  setupTwoFactor(): Promise<TwoFactorSetup | null>;
  enableTwoFactor(request: {
    enrollmentToken: string;
    code: string;
    password: string;
  }): Promise<RecoveryCodesResponse | null>;
  disableTwoFactor(code: string): Promise<unknown>;
  regenerateRecoveryCodes(code: string): Promise<RecoveryCodesResponse | null>;
}

type Action = 'setup' | 'enable' | 'disable' | 'recovery' | null;

const LOAD_FAILED = tk('Could not load two-factor settings.');
const SETUP_FAILED = tk('Could not start two-factor setup. Please try again.');
const ENABLE_FAILED = tk('The password or verification code is invalid or expired.');
const CODE_INVALID = tk('That verification code or recovery code is invalid.');

// Failures are logged by what was tried and the service's reason; codes, passwords and keys never.
function logFailure(what: string, error: unknown): void {
  console.error(`velmora: ${what}: ${describeError(error)}`);
}

function codesOf(answer: RecoveryCodesResponse | null): string[] {
  const codes = answer?.recoveryCodes;
  if (!Array.isArray(codes) || !codes.every((c) => typeof c === 'string'))
    throw new Error('no recovery codes in the answer');
  return codes;
}

export function TwoFactorCard({ service, email }: { service: TwoFactorService; email?: string }) {
  useLocale();
  const [status, setStatus] = useState<TwoFactorStatus | null>(null);
  const [setup, setSetup] = useState<TwoFactorSetup | null>(null);
  const [code, setCode] = useState('');
  const [password, setPassword] = useState('');
  const [recoveryCodes, setRecoveryCodes] = useState<string[]>([]);
  const [action, setAction] = useState<Action>(null);
  const [error, setError] = useState('');
  // Why "Open in authenticator app" did not open anything: no app for the link, or another failure.
  const [openFailed, setOpenFailed] = useState<'no-app' | 'failed' | null>(null);
  const { copied, copy, reset: resetCopied } = useCopied();
  const ids = { key: useId() };
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    service.getTwoFactorStatus().then(
      (answer) => {
        if (!mounted.current) return;
        if (answer && typeof answer === 'object') setStatus(answer);
        else {
          logFailure('could not load the two-factor status', new Error('empty answer'));
          setError(translate(LOAD_FAILED));
        }
      },
      (reason: unknown) => {
        // Cut short by an account switch or a lost session: the page is going away.
        if (isAbortError(reason)) return;
        logFailure('could not load the two-factor status', reason);
        if (mounted.current) setError(translate(LOAD_FAILED));
      },
    );
    return () => {
      mounted.current = false;
    };
  }, [service]);

  const busy = action !== null;

  const startSetup = async () => {
    setError('');
    resetCopied();
    setOpenFailed(null);
    setAction('setup');
    try {
      const answer = await service.setupTwoFactor();
      if (!answer?.secret || !answer.otpauthUri || !answer.enrollmentToken) throw new Error('incomplete set-up answer');
      if (!mounted.current) return;
      setSetup(answer);
      setCode('');
      setPassword('');
    } catch (reason) {
      logFailure('could not start two-factor set-up', reason);
      if (mounted.current) setError(translate(SETUP_FAILED));
    } finally {
      if (mounted.current) setAction(null);
    }
  };

  const cancelSetup = () => {
    setSetup(null);
    setCode('');
    setPassword('');
    setError('');
    setOpenFailed(null);
    resetCopied();
  };

  const enable = async () => {
    if (!setup || busy || !password || !isSixDigitCode(code)) return;
    setError('');
    setAction('enable');
    try {
      const codes = codesOf(await service.enableTwoFactor({ enrollmentToken: setup.enrollmentToken, code, password }));
      if (!mounted.current) return;
      setRecoveryCodes(codes);
      setStatus({ enabled: true, enabledAt: new Date().toISOString(), recoveryCodesRemaining: codes.length });
      setSetup(null);
      setCode('');
      setPassword('');
      resetCopied();
    } catch (reason) {
      logFailure('could not turn on two-factor authentication', reason);
      if (mounted.current) setError(translate(ENABLE_FAILED));
    } finally {
      if (mounted.current) setAction(null);
    }
  };

  const disable = async () => {
    if (busy || !code.trim()) return;
    setError('');
    setAction('disable');
    try {
      await service.disableTwoFactor(code);
      if (!mounted.current) return;
      setStatus({ enabled: false, enabledAt: null, recoveryCodesRemaining: 0 });
      setCode('');
    } catch (reason) {
      logFailure('could not turn off two-factor authentication', reason);
      if (mounted.current) setError(translate(CODE_INVALID));
    } finally {
      if (mounted.current) setAction(null);
    }
  };

  const replaceCodes = async () => {
    if (busy || !code.trim()) return;
    setError('');
    setAction('recovery');
    try {
      const codes = codesOf(await service.regenerateRecoveryCodes(code));
      if (!mounted.current) return;
      setRecoveryCodes(codes);
      setStatus((current) => (current ? { ...current, recoveryCodesRemaining: codes.length } : current));
      setCode('');
    } catch (reason) {
      logFailure('could not replace the recovery codes', reason);
      if (mounted.current) setError(translate(CODE_INVALID));
    } finally {
      if (mounted.current) setAction(null);
    }
  };

  // The desktop's link opener may have no handler for authenticator links; then the QR code and
  // the key are the way, and the user is told so. The address itself is never logged.
  const openInAuthenticator = (uri: string) => {
    setOpenFailed(null);
    openAuthenticatorLink(uri).catch((reason: unknown) => {
      const noApp = reason instanceof Error ? reason.message === NO_AUTHENTICATOR_APP : reason === NO_AUTHENTICATOR_APP;
      console.error(
        noApp
          ? 'velmora: no application opens authenticator links'
          : 'velmora: the authenticator link could not be opened',
      );
      if (mounted.current) setOpenFailed(noApp ? 'no-app' : 'failed');
    });
  };

  const errorNote = error ? <SettingsNote kind="error">{error}</SettingsNote> : null;

  if (recoveryCodes.length > 0) {
    return <RecoveryCodesCard codes={recoveryCodes} email={email} onDone={() => setRecoveryCodes([])} />;
  }

  if (!status) {
    return (
      <SettingsCard title={translate('Authenticator app')}>
        {error ? (
          errorNote
        ) : (
          <p className="security-loading">
            <Spinner /> {translate('Loading…')}
          </p>
        )}
      </SettingsCard>
    );
  }

  if (status.enabled) {
    const codeBlank = !code.trim();
    return (
      <SettingsCard
        title={
          <span className="security-title">
            {translate('Two-factor authentication is on')}
            <span className="chip chip--success">{translate('Protected')}</span>
          </span>
        }
        description={translate('{count} unused recovery codes remain.', { count: status.recoveryCodesRemaining })}
        hint={errorNote}
        actions={
          <>
            <button
              type="button"
              className="btn btn--danger btn--sm"
              disabled={codeBlank || busy}
              onClick={() => void disable()}
            >
              {action === 'disable' ? translate('Disabling…') : translate('Disable 2FA')}
            </button>
            <button
              type="button"
              className="btn btn--secondary btn--sm"
              disabled={codeBlank || busy}
              onClick={() => void replaceCodes()}
            >
              {action === 'recovery' ? translate('Generating…') : translate('Replace recovery codes')}
            </button>
          </>
        }
      >
        <FormField
          label={translate('Authenticator or recovery code')}
          hint={translate('A valid code is required to disable 2FA or replace your recovery codes.')}
        >
          {(control) => (
            <input
              {...control}
              className="input"
              value={code}
              placeholder={translate('Enter a code to make changes')}
              autoComplete="one-time-code"
              autoCapitalize="characters"
              spellCheck={false}
              onChange={(event) => setCode(event.currentTarget.value)}
            />
          )}
        </FormField>
      </SettingsCard>
    );
  }

  const title = translate('Authenticator app');
  const description = translate(
    'Require a six-digit time-based code after your password whenever you sign in on web or mobile.',
  );

  if (!setup) {
    return (
      <SettingsCard
        title={title}
        description={description}
        hint={error ? errorNote : translate('Two-factor authentication is currently off.')}
        actions={
          <button type="button" className="btn btn--primary btn--sm" disabled={busy} onClick={() => void startSetup()}>
            {action === 'setup' ? translate('Starting…') : translate('Set up authenticator')}
          </button>
        }
      />
    );
  }

  const canEnable = !busy && password !== '' && isSixDigitCode(code);
  return (
    <SettingsCard
      title={title}
      description={description}
      hint={errorNote}
      actions={
        <>
          <button type="button" className="btn btn--secondary btn--sm" disabled={busy} onClick={cancelSetup}>
            {translate('Cancel')}
          </button>
          <button
            type="button"
            className="btn btn--primary btn--sm"
            disabled={!canEnable}
            onClick={() => void enable()}
          >
            {action === 'enable' ? translate('Verifying…') : translate('Enable two-factor authentication')}
          </button>
        </>
      }
    >
      <div className="two-factor-setup">
        <ol className="two-factor-steps">
          <li>{translate('Open your authenticator app and add a new account.')}</li>
          <li>
            <span id={ids.key}>{translate('Enter this setup key:')}</span>
            <div className="secret-box">
              <code className="secret-box__value" tabIndex={0} aria-labelledby={ids.key}>
                {setup.secret}
              </code>
              <button type="button" className="btn btn--secondary btn--sm" onClick={() => void copy(setup.secret)}>
                {copied ? translate('Copied') : translate('Copy')}
              </button>
            </div>
            <a
              className="two-factor-link"
              href={setup.otpauthUri}
              onClick={(event) => {
                event.preventDefault();
                openInAuthenticator(setup.otpauthUri);
              }}
            >
              {translate('Open in authenticator app')}
            </a>
            {openFailed === 'no-app' ? (
              <p className="field__hint">
                {translate(
                  'No app on this computer opens authenticator links. Scan the QR code or type the setup key.',
                )}
              </p>
            ) : openFailed === 'failed' ? (
              <p className="field__hint">
                {translate('The authenticator link could not be opened. Scan the QR code or type the setup key.')}
              </p>
            ) : null}
          </li>
          <li>{translate('Enter the six-digit code from the app to finish setup.')}</li>
        </ol>
        <figure className="two-factor-qr">
          <QrCode value={setup.otpauthUri} label={translate('QR code for your authenticator app')} />
          <figcaption>{translate('Or scan this code with your authenticator app.')}</figcaption>
        </figure>
      </div>
      <div className="field-grid-2 security-fields">
        <FormField label={translate('Current mailbox password')}>
          {(control) => (
            <input
              {...control}
              className="input"
              type="password"
              autoComplete="current-password"
              value={password}
              onChange={(event) => setPassword(event.currentTarget.value)}
            />
          )}
        </FormField>
        <FormField label={translate('Verification code')}>
          {(control) => (
            <input
              {...control}
              className="input"
              inputMode="numeric"
              autoComplete="one-time-code"
              maxLength={8}
              placeholder="123456"
              value={code}
              onChange={(event) => setCode(event.currentTarget.value)}
            />
          )}
        </FormField>
      </div>
    </SettingsCard>
  );
}
