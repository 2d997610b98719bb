// App passwords for other mail programs: the list with removal, creation with its one-time display,
// and the policy that requires them. A new password lives in this component's state only, until
// "Done" or until the tab is left.
import { useEffect, useRef, useState } from 'react';
import type { AppPasswordCreated, AppPasswordState } from '../../../../types/dedi';
import { translate, tk, useLocale } from '../../core/locale';
import { describeError } from '../../api/errors';
import { isAbortError } from '../../api/request';
import { FormField } from '../../ui/FormField';
import { Spinner } from '../../ui/Icon';
import {
  IconButton,
  SettingsCard,
  SettingsEmptyState,
  SettingsNote,
  SettingsRow,
  SettingsRows,
  SettingsSwitch,
} from '../../ui/blocks';
import { appPasswordLimit, atAppPasswordLimit, lastUsedText } from './securityRules';
import { useCopied } from './secretActions';

export interface AppPasswordService {
  getAppPasswords(): Promise<AppPasswordState | null>;
  createAppPassword(label: string, password: string): Promise<AppPasswordCreated | null>;
  revokeAppPassword(id: number): Promise<AppPasswordState | null>;
  setAppPasswordPolicy(requireAppPassword: boolean, password: string): Promise<AppPasswordState | null>;
}

const LOAD_FAILED = tk('Could not load app passwords.');
const CREATE_FAILED = tk('Check your mailbox password and try again.');
const REMOVE_FAILED = tk('Could not remove that app password.');
const REQUIRE_FAILED = tk('Create an app password first, otherwise your other mail apps will stop connecting.');
const NAME_MAX = 60;

type Place = 'list' | 'create' | 'policy';

function logFailure(what: string, error: unknown): void {
  console.error(`velmora: ${what}: ${describeError(error)}`);
}

// Only the state's public fields: a creation answer's clear password must not ride along in it.
function stateOf(answer: AppPasswordState | AppPasswordCreated | null): AppPasswordState {
  if (!answer || !Array.isArray(answer.passwords)) throw new Error('no app-password state in the answer');
  const { passwords, max, requireAppPassword, enforceable } = answer;
  return { passwords, max, requireAppPassword: requireAppPassword === true, enforceable: enforceable !== false };
}

export function AppPasswordCards({ service }: { service: AppPasswordService }) {
  useLocale();
  const [state, setState] = useState<AppPasswordState | null>(null);
  const [name, setName] = useState('');
  const [password, setPassword] = useState('');
  const [created, setCreated] = useState<{ label: string; password: string } | null>(null);
  const [action, setAction] = useState<string | null>(null);
  // A failure shows on the card whose action failed.
  const [error, setError] = useState<{ place: Place; text: string } | null>(null);
  // The policy change waiting for the mailbox password, if any.
  const [confirming, setConfirming] = useState<'on' | 'off' | null>(null);
  const { copied, copy, reset: resetCopied } = useCopied();
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    service.getAppPasswords().then(
      (answer) => {
        if (!mounted.current) return;
        try {
          setState(stateOf(answer));
        } catch (reason) {
          logFailure('could not load the app passwords', reason);
          setError({ place: 'list', text: translate(LOAD_FAILED) });
        }
      },
      (reason: unknown) => {
        // Cut short by an account switch or a lost session: the page is going away.
        if (isAbortError(reason)) return;
        logFailure('could not load the app passwords', reason);
        if (mounted.current) setError({ place: 'list', text: translate(LOAD_FAILED) });
      },
    );
    return () => {
      mounted.current = false;
    };
  }, [service]);

  const busy = action !== null;

  // Runs one operation; its answer becomes the state. Returns the raw answer, or null on failure.
  async function run<T extends AppPasswordState>(
    name: string,
    call: () => Promise<T | null>,
    failure: { log: string; text: string; place: Place },
  ): Promise<T | null> {
    setAction(name);
    try {
      const answer = await call();
      const next = stateOf(answer);
      if (!mounted.current) return null;
      setState(next);
      setError(null);
      return answer;
    } catch (reason) {
      logFailure(failure.log, reason);
      if (mounted.current) setError({ place: failure.place, text: translate(failure.text) });
      return null;
    } finally {
      if (mounted.current) setAction(null);
    }
  }

  const create = async () => {
    const label = name.trim();
    if (!state || busy || !label || !password || atAppPasswordLimit(state)) return;
    const answer = await run('create', () => service.createAppPassword(label, password), {
      log: 'could not create an app password',
      text: CREATE_FAILED,
      place: 'create',
    });
    if (!answer || !mounted.current) return;
    if (typeof answer.password !== 'string' || !answer.password) {
      logFailure('could not create an app password', new Error('no password in the answer'));
      setError({ place: 'create', text: translate(CREATE_FAILED) });
      return;
    }
    setCreated({ label, password: answer.password });
    setName('');
    setPassword('');
    resetCopied();
  };

  const revoke = (id: number) => {
    if (busy) return;
    void run(`revoke-${id}`, () => service.revokeAppPassword(id), {
      log: 'could not remove an app password',
      text: REMOVE_FAILED,
      place: 'list',
    });
  };

  const setPolicy = async (required: boolean) => {
    if (!state || busy) return;
    // Without any app password, requiring one is what fails; otherwise it is the password.
    const refused = required && state.passwords.length === 0 ? REQUIRE_FAILED : CREATE_FAILED;
    const answer = await run('policy', () => service.setAppPasswordPolicy(required, password), {
      log: required ? 'could not require app passwords' : 'could not stop requiring app passwords',
      text: refused,
      place: 'policy',
    });
    if (!answer || !mounted.current) return;
    setConfirming(null);
    setPassword('');
  };

  // Turning the requirement on goes at once with the password already typed for a new app
  // password; with none typed, and always when turning it off, the password is asked for here.
  const onSwitch = (checked: boolean) => {
    setError(null);
    if (checked && password !== '') void setPolicy(true);
    else setConfirming(checked ? 'on' : 'off');
  };

  const cancelConfirm = () => {
    setConfirming(null);
    setPassword('');
  };

  if (!state) {
    return (
      <SettingsCard title={translate('App passwords')}>
        {error ? (
          <SettingsNote kind="error">{error.text}</SettingsNote>
        ) : (
          <p className="security-loading">
            <Spinner /> {translate('Loading…')}
          </p>
        )}
      </SettingsCard>
    );
  }

  if (created) {
    return (
      <SettingsCard
        title={translate('Your new app password')}
        description={translate(
          'Paste it into {label} as the password, with your full email address as the user name. It will not be shown again.',
          { label: created.label },
        )}
        actions={
          <button
            type="button"
            className="btn btn--primary btn--sm"
            onClick={() => {
              setCreated(null);
              resetCopied();
            }}
          >
            {translate('Done')}
          </button>
        }
      >
        <div className="secret-box">
          <code
            className="secret-box__value secret-box__value--large"
            tabIndex={0}
            aria-label={translate('Your new app password')}
          >
            {created.password}
          </code>
          <button type="button" className="btn btn--secondary btn--sm" onClick={() => void copy(created.password)}>
            {copied ? translate('Copied') : translate('Copy')}
          </button>
        </div>
        <p className="field__hint">
          {translate('Spaces are only there to make it readable — typing it without them works too.')}
        </p>
      </SettingsCard>
    );
  }

  const limit = appPasswordLimit(state);
  const atLimit = atAppPasswordLimit(state);
  const canCreate = !busy && !atLimit && name.trim() !== '' && password !== '';
  const errorAt = (place: Place) =>
    error?.place === place ? <SettingsNote kind="error">{error.text}</SettingsNote> : null;

  return (
    <>
      <SettingsCard
        title={translate('App passwords')}
        description={translate(
          'A separate password for other mail apps — Apple Dedi, Outlook, Thunderbird, your phone’s built-in mail. Each one can be removed on its own without changing your mailbox password. You do not need one for the {app} apps.',
        )}
        flush={state.passwords.length > 0}
        hint={errorAt('list') ?? undefined}
      >
        {state.passwords.length === 0 ? (
          <SettingsEmptyState
            icon="lock-closed"
            title={translate('No app passwords yet')}
            text={translate('Create one for each mail app you use.')}
          />
        ) : (
          <SettingsRows>
            {state.passwords.map((entry) => (
              <SettingsRow
                key={entry.id}
                title={entry.label}
                description={lastUsedText(entry)}
                actions={
                  <IconButton
                    icon="x-mark"
                    label={translate('Remove app password')}
                    danger
                    disabled={busy}
                    onClick={() => revoke(entry.id)}
                  />
                }
              />
            ))}
          </SettingsRows>
        )}
      </SettingsCard>

      <SettingsCard
        title={translate('Create an app password')}
        description={translate('Name it after the app or device you will use it in.')}
        hint={
          <>
            {errorAt('create')}
            {atLimit ? (
              <span>{translate('You have reached the limit of {count} app passwords.', { count: limit })}</span>
            ) : null}
          </>
        }
        actions={
          <button
            type="button"
            className="btn btn--primary btn--sm"
            disabled={!canCreate}
            onClick={() => void create()}
          >
            {action === 'create' ? translate('Creating…') : translate('Create app password')}
          </button>
        }
      >
        <div className="field-grid-2 security-fields">
          <FormField label={translate('Name')}>
            {(control) => (
              <input
                {...control}
                className="input"
                maxLength={NAME_MAX}
                placeholder={translate('e.g. iPhone Dedi')}
                value={name}
                onChange={(event) => setName(event.currentTarget.value)}
              />
            )}
          </FormField>
          <FormField
            label={translate('Current mailbox password')}
            hint={translate('Confirms it is you before a new credential is issued.')}
          >
            {(control) => (
              <input
                {...control}
                className="input"
                type="password"
                autoComplete="current-password"
                value={confirming ? '' : password}
                disabled={confirming !== null}
                onChange={(event) => setPassword(event.currentTarget.value)}
              />
            )}
          </FormField>
        </div>
      </SettingsCard>

      <SettingsCard
        title={translate('Other mail apps')}
        description={translate(
          'Two-factor authentication cannot protect a plain IMAP or SMTP connection — those apps only ever send a password. Requiring an app password means a leaked mailbox password on its own no longer collects your mail or sends through us.',
        )}
      >
        <SettingsSwitch
          checked={state.requireAppPassword}
          disabled={busy}
          onChange={onSwitch}
          title={translate('Require an app password in other mail apps')}
          description={translate(
            'The {app} web, desktop and mobile apps keep working with your mailbox password either way.',
          )}
        />
        {!state.enforceable ? (
          <p className="field__hint">
            {translate('This server has not been set up for app-password enforcement yet.')}
          </p>
        ) : null}
        {confirming ? (
          <div className="policy-confirm">
            <FormField
              label={translate('Current mailbox password')}
              hint={
                confirming === 'off'
                  ? translate(
                      'Turning this off lets any mail app use your mailbox password again, so confirm it is you.',
                    )
                  : translate('Your other mail apps will need an app password from now on, so confirm it is you.')
              }
            >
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
            {errorAt('policy')}
            <div className="policy-confirm__actions">
              <button type="button" className="btn btn--secondary btn--sm" disabled={busy} onClick={cancelConfirm}>
                {translate('Cancel')}
              </button>
              <button
                type="button"
                className={confirming === 'off' ? 'btn btn--danger btn--sm' : 'btn btn--primary btn--sm'}
                disabled={busy || password === ''}
                onClick={() => void setPolicy(confirming === 'on')}
              >
                {action === 'policy'
                  ? translate('Saving…')
                  : confirming === 'off'
                    ? translate('Turn off')
                    : translate('Turn on')}
              </button>
            </div>
          </div>
        ) : (
          errorAt('policy')
        )}
      </SettingsCard>
    </>
  );
}
