// The desktop-notifications card of Settings → Advanced: the main switch, one switch per signed-in
// mailbox, and the permission's buttons (allow, open the system's settings, send a test). The
// system's permission is read again whenever the window comes back, so a change made in the
// system's settings shows on return.
import { useEffect, useState } from 'react';
import { tk, translate, useLocale } from '../core/locale';
import { pageEvents } from '../core/pageEvents';
import { listAccounts, type AccountRecord } from '../session/accounts';
import { desktopPlatform } from '../watcher/platform';
import {
  askPermission,
  openNotificationSettings,
  readPermission,
  sendTestNotification,
  type PermissionState,
} from './permission';
import {
  accountNotifies,
  desktopNotificationsOn,
  markOnboarded,
  setAccountNotifies,
  setDesktopNotificationsOn,
} from '../watcher/preferences';

interface Note {
  kind: 'success' | 'error';
  text: string;
}

const ENABLED = tk('Notifications enabled.');
const DENIED_BEFORE = tk(
  'Permission was previously denied. Click “Open notification settings” to allow {app}, then turn this back on.',
);
const BLOCKED_BY_PLATFORM = {
  macos: tk('Your Mac blocked the prompt. Open notification settings to allow {app}.'),
  windows: tk('Windows blocked the prompt. Open notification settings to allow {app}.'),
  other: tk('The system blocked the prompt. Open notification settings to allow {app}.'),
} as const;

function choicesOf(accounts: readonly AccountRecord[], kept: Readonly<Record<string, boolean>> = {}) {
  const choices: Record<string, boolean> = {};
  for (const { accountId } of accounts) choices[accountId] = kept[accountId] ?? accountNotifies(accountId);
  return choices;
}

function accountTitle(account: AccountRecord): { title: string; description: string } {
  const name = typeof account.displayName === 'string' ? account.displayName.trim() : '';
  return name !== '' && name !== account.email
    ? { title: name, description: account.email }
    : { title: account.email, description: translate('Notify for this mailbox') };
}

function Switch(props: {
  checked: boolean;
  disabled: boolean;
  title: string;
  description: string;
  onChange: (checked: boolean) => void;
}) {
  return (
    <label className={props.disabled ? 'switch is-disabled' : 'switch'}>
      <input
        type="checkbox"
        role="switch"
        className="switch__input"
        checked={props.checked}
        disabled={props.disabled}
        onChange={(event) => props.onChange(event.currentTarget.checked)}
      />
      <span className="switch__track" aria-hidden="true">
        <span className="switch__thumb" />
      </span>
      <span className="switch__text">
        <span className="switch__title">{props.title}</span>
        <span className="switch__desc">{props.description}</span>
      </span>
    </label>
  );
}

export function DesktopNotificationsCard() {
  useLocale();
  const [switchOn, setSwitchOn] = useState(desktopNotificationsOn);
  const [accounts, setAccounts] = useState<AccountRecord[]>(listAccounts);
  const [choices, setChoices] = useState<Record<string, boolean>>(() => choicesOf(listAccounts()));
  const [permission, setPermission] = useState<PermissionState>('unknown');
  const [busy, setBusy] = useState(false);
  const [sendingTest, setSendingTest] = useState(false);
  const [note, setNote] = useState<Note | null>(null);

  useEffect(() => {
    let mounted = true;
    const refreshPermission = () => {
      void readPermission().then((state) => {
        if (mounted) setPermission(state);
      });
    };
    const rereadAccounts = () => {
      const listed = listAccounts();
      setAccounts(listed);
      setChoices((kept) => choicesOf(listed, kept));
    };
    const onPref = (event: Event) => {
      const enabled = (event as CustomEvent<{ enabled?: unknown }>).detail?.enabled;
      if (typeof enabled === 'boolean') setSwitchOn(enabled);
    };
    const onFocus = () => {
      refreshPermission();
      rereadAccounts();
    };
    refreshPermission();
    window.addEventListener(pageEvents.notificationsPref, onPref);
    window.addEventListener(pageEvents.notificationsAccountPref, rereadAccounts);
    window.addEventListener('focus', onFocus);
    return () => {
      mounted = false;
      window.removeEventListener(pageEvents.notificationsPref, onPref);
      window.removeEventListener(pageEvents.notificationsAccountPref, rereadAccounts);
      window.removeEventListener('focus', onFocus);
    };
  }, []);

  const platform = desktopPlatform();
  const needsPrompt = permission === 'prompt' || permission === 'unknown';
  const denied = permission === 'denied';
  const effectiveOn = switchOn && permission === 'granted';

  const store = (on: boolean) => {
    setDesktopNotificationsOn(on);
    setSwitchOn(on);
  };

  const onMainSwitch = async (on: boolean) => {
    setBusy(true);
    setNote(null);
    try {
      if (!on) {
        store(false);
        return;
      }
      let state = await readPermission();
      if (state === 'prompt' || state === 'unknown') state = await askPermission();
      setPermission(state);
      if (state === 'granted') {
        markOnboarded();
        store(true);
        setNote({ kind: 'success', text: translate(ENABLED) });
      } else if (state === 'denied') {
        store(false);
        setNote({ kind: 'error', text: translate(DENIED_BEFORE) });
      } else {
        store(false);
        setNote({ kind: 'error', text: translate('Permission wasn’t granted. Try again when you’re ready.') });
      }
    } finally {
      setBusy(false);
    }
  };

  const onTest = async () => {
    setSendingTest(true);
    setNote(null);
    try {
      let state = await readPermission();
      if (state !== 'granted') state = await askPermission();
      setPermission(state);
      if (state !== 'granted') {
        setNote({
          kind: 'error',
          text:
            state === 'denied'
              ? translate('Permission is denied. Open notification settings to allow {app}.')
              : translate('Allow notifications first, then try the test again.'),
        });
        return;
      }
      const outcome = await sendTestNotification();
      if (outcome.ok) {
        if (!switchOn) store(true);
        setNote({ kind: 'success', text: translate('Test sent. You should see a banner shortly.') });
      } else {
        setNote({ kind: 'error', text: outcome.error || translate('Could not send a test notification.') });
      }
    } finally {
      setSendingTest(false);
    }
  };

  const onAllow = async () => {
    setBusy(true);
    setNote(null);
    try {
      const state = await askPermission();
      setPermission(state);
      if (state === 'granted') {
        markOnboarded();
        store(true);
        setNote({ kind: 'success', text: translate(ENABLED) });
        void onTest();
      } else if (state === 'denied') {
        setNote({ kind: 'error', text: translate(BLOCKED_BY_PLATFORM[platform]) });
      } else {
        setNote({ kind: 'error', text: translate('Permission wasn’t granted. Try Allow again.') });
      }
    } finally {
      setBusy(false);
    }
  };

  const onOpenSettings = () => {
    openNotificationSettings().catch((error: unknown) => {
      setNote({ kind: 'error', text: error instanceof Error ? error.message : String(error) });
    });
  };

  const onAccountSwitch = (accountId: string, on: boolean) => {
    setChoices((current) => ({ ...current, [accountId]: on }));
    setAccountNotifies(accountId, on);
  };

  const mainDescription = denied
    ? translate('Blocked by the system — allow {app}, then turn this on.')
    : needsPrompt
      ? translate('Tap Allow notifications — your system will ask for permission.')
      : translate(
          'Checks every signed-in mailbox on the schedule set under “Check for new mail”, even while the window is hidden.',
        );

  return (
    <section className="set-card card desktop-notify" data-desktop-notifications="">
      <header className="set-card__head">
        <h2 className="set-card__title">{translate('Desktop notifications')}</h2>
        <p className="set-card__desc">
          {translate(
            'Show an OS notification when new mail arrives in any signed-in mailbox while {app} is running — window open, hidden or in the background. Click a notification to open that message.',
          )}
        </p>
      </header>
      <div className="set-card__body">
        <Switch
          checked={effectiveOn}
          disabled={busy}
          title={translate('Notify about new mail')}
          description={mainDescription}
          onChange={(on) => void onMainSwitch(on)}
        />
        {accounts.length > 0 ? (
          <div className="desktop-notify__accounts" data-desktop-notifications-accounts="">
            <h3 className="desktop-notify__accounts-title">{translate('Per-account notifications')}</h3>
            <p className="desktop-notify__accounts-text">
              {translate(
                'Choose which signed-in mailboxes can show new-mail alerts. Turned-off accounts stay silent even when notifications are on.',
              )}
            </p>
            {accounts.map((account) => {
              const { title, description } = accountTitle(account);
              return (
                <Switch
                  key={account.accountId}
                  checked={effectiveOn && choices[account.accountId] !== false}
                  disabled={busy || !effectiveOn}
                  title={title}
                  description={description}
                  onChange={(on) => onAccountSwitch(account.accountId, on)}
                />
              );
            })}
          </div>
        ) : null}
      </div>
      <footer className="set-card__foot">
        <div className="set-card__hint">
          {note ? (
            <p className={`set-note set-note--${note.kind}`} role={note.kind === 'error' ? 'alert' : 'status'}>
              {note.text}
            </p>
          ) : denied ? (
            translate('After allowing in system settings, return here and turn notifications on.')
          ) : (
            translate('Permission is requested in the app — no need to dig through system settings first.')
          )}
        </div>
        <div className="set-card__actions">
          {needsPrompt ? (
            <button type="button" className="btn btn--primary btn--sm" disabled={busy} onClick={() => void onAllow()}>
              {busy ? translate('Waiting…') : translate('Allow notifications')}
            </button>
          ) : null}
          {denied ? (
            <button type="button" className="btn btn--secondary btn--sm" onClick={onOpenSettings}>
              {translate('Open notification settings')}
            </button>
          ) : null}
          <button
            type="button"
            className="btn btn--secondary btn--sm"
            disabled={sendingTest || busy}
            onClick={() => void onTest()}
          >
            {sendingTest ? translate('Sending…') : translate('Send test notification')}
          </button>
        </div>
      </footer>
    </section>
  );
}
