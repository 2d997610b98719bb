// Advanced: appearance, how often new mail is checked, starting at login, the external-sender
// warning, remote images, storage and clearing the cache. The notification and update cards place themselves after these.
import { useEffect, useId, useRef, useState } from 'react';
import type { QuotaResponse } from '../../../../types/dedi';
import { StartAtLoginCard } from '../../background/StartAtLoginCard';
import { isDesktopApp } from '../../core/links';
import { tk, translate, useLocale } from '../../core/locale';
import { setThemePreference, useThemePreference, type ThemePreference } from '../../core/theme';
import { api } from '../../api/api';
import { formatBytes } from '../../ui/format';
import { Icon } from '../../ui/Icon';
import { UndoSendCard } from '../../outbox/UndoSendCard';
import { setCheckIntervalMinutes, useCheckIntervalMinutes } from '../../watcher/checkInterval';
import { SettingsCard, SettingsNote, SettingsSwitch } from '../../ui/blocks';
import { logSettingsFailure } from '../log';
import type { SettingsTabProps } from '../types';
import { reloadPage } from './reload';
import { RemoteImagesCard } from './RemoteImagesCard';
import { storageView, type StorageState } from './storageMeter';

export const SWITCH_SAVE_FAILED = tk('Could not save that setting. Try again.');
export const CLEAR_FAILED = tk('Could not clear cache. Try again.');
export const CHECK_MINUTES = [1, 2, 3, 5, 10, 15, 30] as const;
export const RELOAD_DELAY_MS = 600;

const THEME_CHOICES: readonly { value: ThemePreference; label: string; icon: string | null }[] = [
  { value: 'system', label: tk('Match system'), icon: null },
  { value: 'light', label: tk('Light'), icon: 'sun' },
  { value: 'dark', label: tk('Dark'), icon: 'moon' },
];

function minutesLabel(minutes: number): string {
  return minutes === 1 ? translate('1 minute') : translate('{n} minutes', { n: minutes });
}

function AppearanceCard() {
  const preference = useThemePreference();
  const name = useId();
  return (
    <SettingsCard
      title={translate('Appearance')}
      description={translate('Choose light, dark, or automatically match your system setting.')}
    >
      <div className="appearance-choices" role="radiogroup" aria-label={translate('Appearance')}>
        {THEME_CHOICES.map((choice) => (
          <label
            key={choice.value}
            className={preference === choice.value ? 'appearance-choice is-checked' : 'appearance-choice'}
          >
            <input
              type="radio"
              className="appearance-choice__input"
              name={name}
              value={choice.value}
              checked={preference === choice.value}
              onChange={() => setThemePreference(choice.value)}
            />
            {choice.icon ? (
              <Icon name={choice.icon} className="appearance-choice__glyph" />
            ) : (
              <span className="appearance-choice__glyph appearance-choice__glyph--text" aria-hidden="true">
                ◐
              </span>
            )}
            <span>{translate(choice.label)}</span>
          </label>
        ))}
      </div>
    </SettingsCard>
  );
}

function CheckIntervalCard() {
  const minutes = useCheckIntervalMinutes();
  const selectId = useId();
  // A value stored by another version that is not among the choices is still shown as it is.
  const choices = (CHECK_MINUTES as readonly number[]).includes(minutes)
    ? [...CHECK_MINUTES]
    : [...CHECK_MINUTES, minutes].sort((a, b) => a - b);
  return (
    <SettingsCard
      title={translate('Check for new mail')}
      description={translate(
        'How often this device looks for new messages. New mail is added to the list in the background — you never have to hit refresh.',
      )}
    >
      <div className="field">
        <label className="field__label" htmlFor={selectId}>
          {translate('Check every')}
        </label>
        <select
          id={selectId}
          className="input set-select--narrow"
          value={String(minutes)}
          onChange={(event) => setCheckIntervalMinutes(Number(event.currentTarget.value))}
        >
          {choices.map((value) => (
            <option key={value} value={String(value)}>
              {minutesLabel(value)}
            </option>
          ))}
        </select>
        <span className="field__hint">
          {translate('Between 1 and 30 minutes. Shorter means fresher mail and a little more battery and data use.')}
        </span>
      </div>
    </SettingsCard>
  );
}

function StorageCard({ state }: { state: StorageState }) {
  const view = storageView(state);
  return (
    <SettingsCard
      title={translate('Storage')}
      description={translate(
        "How much of this mailbox's storage allowance is still free. The allowance is set when the mailbox is created and cannot be changed here.",
      )}
    >
      {view.kind === 'text' ? (
        <p className={state.kind === 'failed' ? 'storage-text storage-text--error' : 'storage-text'}>
          {translate(view.text, { used: formatBytes(view.usedBytes) })}
        </p>
      ) : (
        <div className="storage">
          <p className="storage__remaining">
            <strong>{formatBytes(view.remainingBytes)}</strong> {translate('remaining')}
          </p>
          <div
            className={view.level === 'normal' ? 'storage-meter' : `storage-meter is-${view.level}`}
            role="meter"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={Math.min(100, view.percent)}
            aria-label={translate('Storage')}
          >
            <span className="storage-meter__fill" style={{ width: `${view.fill}%` }} />
          </div>
          <p className="storage__legend">
            {translate('{used} of {limit} used ({pct}%)', {
              used: formatBytes(view.usedBytes),
              limit: formatBytes(view.limitBytes),
              pct: view.percent,
            })}
          </p>
        </div>
      )}
    </SettingsCard>
  );
}

export function AdvancedSettings({ user, onSave }: SettingsTabProps) {
  useLocale();
  const [warnExternal, setWarnExternal] = useState(Boolean(user?.warnExternalEmail));
  const [switchError, setSwitchError] = useState('');
  const [storage, setStorage] = useState<StorageState>({ kind: 'loading' });
  const [clearing, setClearing] = useState(false);
  const [cleared, setCleared] = useState(false);
  const [clearError, setClearError] = useState('');

  // Answers that arrive after the tab was left change nothing.
  const shown = useRef(true);
  const latestUser = useRef(user);
  latestUser.current = user;
  const warnRef = useRef(warnExternal);
  warnRef.current = warnExternal;
  // A preferences answer read before the user's change reached the service is older than the
  // change: it does not apply while a change is being saved, nor after one was saved.
  const warnChange = useRef({ saving: 0, saved: false });

  useEffect(() => {
    shown.current = true;
    api.getPreferences().then(
      (preferences) => {
        if (!shown.current || !preferences || typeof preferences !== 'object') return;
        const change = warnChange.current;
        if (typeof preferences.warnExternalEmail === 'boolean' && change.saving === 0 && !change.saved) {
          setWarnExternal(preferences.warnExternalEmail);
        }
      },
      (failure: unknown) => logSettingsFailure('could not load the preferences', failure),
    );
    api.getQuota().then(
      (answer: QuotaResponse | null) => {
        if (shown.current) setStorage({ kind: 'answered', answer });
      },
      (failure: unknown) => {
        logSettingsFailure('could not read the storage usage', failure);
        if (shown.current) setStorage({ kind: 'failed' });
      },
    );
    return () => {
      shown.current = false;
    };
  }, []);

  const changeWarnExternal = async (next: boolean) => {
    const before = warnRef.current;
    warnChange.current.saving += 1;
    setWarnExternal(next);
    setSwitchError('');
    try {
      await api.updatePreferences({ warnExternalEmail: next });
      warnChange.current.saving -= 1;
      warnChange.current.saved = true;
    } catch (failure) {
      warnChange.current.saving -= 1;
      logSettingsFailure('could not save the external-mail warning', failure);
      if (!shown.current) return;
      setWarnExternal(before);
      setSwitchError(translate(SWITCH_SAVE_FAILED));
      return;
    }
    // The reading pane follows the user record, so the banner changes without a reload.
    const current = latestUser.current;
    if (current) onSave({ ...current, warnExternalEmail: next });
  };

  const clearCache = async () => {
    if (clearing || cleared) return;
    setClearing(true);
    setClearError('');
    try {
      await api.clearCache();
    } catch (failure) {
      logSettingsFailure('could not clear the cache', failure);
      if (shown.current) {
        setClearing(false);
        setClearError(translate(CLEAR_FAILED));
      }
      return;
    }
    if (shown.current) {
      setClearing(false);
      setCleared(true);
    }
    // Everything read before the clearing is stale, so the page starts over even if the tab was left.
    window.setTimeout(reloadPage, RELOAD_DELAY_MS);
  };

  return (
    <>
      {isDesktopApp() ? <AppearanceCard /> : null}
      <CheckIntervalCard />
      {isDesktopApp() ? <StartAtLoginCard /> : null}
      <UndoSendCard />
      <SettingsCard
        title={translate('External mail')}
        description={translate(
          'A reminder to slow down on mail from outside your organisation — the most common way phishing arrives.',
        )}
        hint={switchError ? <SettingsNote kind="error">{switchError}</SettingsNote> : undefined}
      >
        <SettingsSwitch
          checked={warnExternal}
          onChange={(checked) => void changeWarnExternal(checked)}
          title={translate('Warn me when the email is external')}
          description={translate('Shows a warning above messages whose sender is outside your own domain.')}
        />
      </SettingsCard>
      <RemoteImagesCard />
      <StorageCard state={storage} />
      <SettingsCard
        title={translate('Dedi cache')}
        description={translate(
          'Clears cached folders, message lists and rendered bodies. Nothing in your mailbox is deleted — everything is loaded again as you need it.',
        )}
        hint={
          cleared ? (
            <SettingsNote kind="success">{translate('Cache cleared. Reloading mail…')}</SettingsNote>
          ) : clearError ? (
            <SettingsNote kind="error">{clearError}</SettingsNote>
          ) : (
            translate('Safe to run at any time.')
          )
        }
        actions={
          <button
            type="button"
            className="btn btn--secondary btn--sm"
            disabled={clearing || cleared}
            onClick={() => void clearCache()}
          >
            {clearing ? translate('Clearing…') : translate('Clear cache')}
          </button>
        }
      />
    </>
  );
}
