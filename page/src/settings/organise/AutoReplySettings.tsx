// Auto-reply tab: the away message, its dates and whether only contacts get it.
import { useEffect, useRef, useState } from 'react';
import type { AutoReply } from '../../../../types/dedi';
import { translate, useLocale } from '../../core/locale';
import { api } from '../../api/api';
import { translateErrorText } from '../../api/errors';
import { SettingsCard, SettingsNote, SettingsSwitch } from '../../ui/blocks';
import type { SettingsTabProps } from '../types';
import { logFailure } from './log';
import { WarningNote } from './WarningNote';

export const SAVED_NOTE_MS = 2500;

// What the tab shows until the service answers. The subject is the service's own default and is
// stored as written, so it is not translated.
export function defaultAutoReply(): AutoReply {
  return { enabled: false, subject: 'Out of Office', body: '', startDate: '', endDate: '', contactsOnly: false };
}

// Every field the service sends replaces the default; anything else it sends is not part of the record.
export function autoReplyFrom(answer: unknown, base: AutoReply = defaultAutoReply()): AutoReply {
  if (answer === null || typeof answer !== 'object') return base;
  const given = answer as Partial<Record<keyof AutoReply, unknown>>;
  const next = { ...base };
  if (typeof given.enabled === 'boolean') next.enabled = given.enabled;
  if (typeof given.contactsOnly === 'boolean') next.contactsOnly = given.contactsOnly;
  for (const key of ['subject', 'body', 'startDate', 'endDate'] as const) {
    const value = given[key];
    if (typeof value === 'string') next[key] = value;
    else if (value === null) next[key] = '';
  }
  return next;
}

// The loaded record with the fields the user has already changed as they stand on screen.
export function keepTouched(loaded: AutoReply, shown: AutoReply, touched: ReadonlySet<keyof AutoReply>): AutoReply {
  const next = { ...loaded };
  for (const key of touched) (next as Record<keyof AutoReply, unknown>)[key] = shown[key];
  return next;
}

export function AutoReplySettings(_props: SettingsTabProps) {
  useLocale();
  const [record, setRecord] = useState<AutoReply>(defaultAutoReply);
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [warning, setWarning] = useState<string | null>(null);
  const mounted = useRef(true);
  const savedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // The fields the user has changed: a load that arrives afterwards leaves them as typed.
  const touched = useRef(new Set<keyof AutoReply>());

  useEffect(() => {
    mounted.current = true;
    api
      .getAutoReply()
      .then((answer) => {
        if (mounted.current)
          setRecord((current) => keepTouched(autoReplyFrom(answer, current), current, touched.current));
      })
      .catch((failure: unknown) => logFailure('could not load the auto-reply', failure));
    return () => {
      mounted.current = false;
      if (savedTimer.current !== null) clearTimeout(savedTimer.current);
    };
  }, []);

  const change = (patch: Partial<AutoReply>) => {
    for (const key of Object.keys(patch) as (keyof AutoReply)[]) touched.current.add(key);
    setRecord((current) => ({ ...current, ...patch }));
  };

  const save = async () => {
    if (saving) return;
    setError(null);
    setWarning(null);
    setSaved(false);
    if (savedTimer.current !== null) clearTimeout(savedTimer.current);
    setSaving(true);
    try {
      const answer = await api.updateAutoReply(record);
      if (!mounted.current) return;
      if (answer && typeof answer.warning === 'string' && answer.warning !== '') {
        setWarning(translateErrorText(answer.warning));
      } else {
        setSaved(true);
        savedTimer.current = setTimeout(() => {
          savedTimer.current = null;
          if (mounted.current) setSaved(false);
        }, SAVED_NOTE_MS);
      }
    } catch (failure) {
      logFailure('could not save the auto-reply', failure);
      if (mounted.current) setError(translate('Could not save your auto-reply. Please try again.'));
    } finally {
      if (mounted.current) setSaving(false);
    }
  };

  let hint;
  if (error) hint = <SettingsNote kind="error">{error}</SettingsNote>;
  else if (warning) hint = <WarningNote>{warning}</WarningNote>;
  else if (saved) hint = <SettingsNote kind="success">{translate('Auto-reply saved')}</SettingsNote>;
  else hint = translate('Leave the dates empty to run indefinitely.');

  return (
    <SettingsCard
      title={translate('Automatic reply')}
      description={translate('Sent once per sender while the auto-reply is active.')}
      hint={hint}
      actions={
        <button type="button" className="btn btn--primary btn--sm" disabled={saving} onClick={() => void save()}>
          {saving ? translate('Saving…') : translate('Save')}
        </button>
      }
    >
      <div className="autoreply-form">
        <SettingsSwitch
          checked={record.enabled}
          onChange={(enabled) => change({ enabled })}
          title={translate('Enable auto-reply')}
          description={translate('Incoming mail receives your away message automatically.')}
        />
        <label className="field">
          <span className="field__label">{translate('Subject')}</span>
          <input
            className="input"
            value={record.subject}
            placeholder={translate('Out of Office')}
            onChange={(event) => change({ subject: event.currentTarget.value })}
          />
        </label>
        <label className="field">
          <span className="field__label">{translate('Message')}</span>
          <textarea
            className="input input--textarea"
            rows={5}
            value={record.body}
            placeholder={translate("Thanks for your note — I'm away until…")}
            onChange={(event) => change({ body: event.currentTarget.value })}
          />
        </label>
        <div className="field-grid-2">
          <label className="field">
            <span className="field__label">{translate('Start date')}</span>
            <input
              className="input"
              type="date"
              value={record.startDate}
              onChange={(event) => change({ startDate: event.currentTarget.value })}
            />
          </label>
          <label className="field">
            <span className="field__label">{translate('End date')}</span>
            <input
              className="input"
              type="date"
              value={record.endDate}
              onChange={(event) => change({ endDate: event.currentTarget.value })}
            />
          </label>
        </div>
        <SettingsSwitch
          checked={record.contactsOnly}
          onChange={(contactsOnly) => change({ contactsOnly })}
          title={translate('Only reply to contacts')}
          description={translate(
            'Strangers and mailing lists will not get a response. Add people under Settings → Contacts.',
          )}
        />
      </div>
    </SettingsCard>
  );
}
