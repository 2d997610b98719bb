// Signatures: the two default choices, the form for a new or edited signature, and the saved
// ones. The list and the defaults start from the cache and are read again on opening; every
// change goes to the service and, through `api`, into the cache compose reads.
import { useEffect, useId, useRef, useState } from 'react';
import type { Signature } from '../../../../types/dedi';
import { tk, translate, useLocale } from '../../core/locale';
import { api } from '../../api/api';
import { peekSignatureDefaults, peekSignatures, positiveId } from '../../api/cache';
import {
  IconButton,
  SettingsCard,
  SettingsEmptyState,
  SettingsNote,
  SettingsRow,
  SettingsRows,
  SettingsSwitch,
} from '../../ui/blocks';
import { FormField } from '../../ui/FormField';
import { logSettingsFailure } from '../log';
import type { SettingsTabProps } from '../types';
import {
  choiceValue,
  defaultChoice,
  defaultsWithout,
  freshSignatureForm,
  isPristineForm,
  listAfterSave,
  type SignatureDefaults,
  type SignatureForm,
} from './signatureRules';

export const DEFAULT_SAVE_FAILED = tk('Could not save the default signature. Try again.');

export function SignatureSettings(_props: SettingsTabProps) {
  useLocale();
  const [list, setList] = useState<Signature[]>(() => peekSignatures());
  const [form, setForm] = useState<SignatureForm>(() => freshSignatureForm(peekSignatures().length));
  const [editingId, setEditingId] = useState<number | null>(null);
  const [defaults, setDefaults] = useState<SignatureDefaults>(() => peekSignatureDefaults());
  const [error, setError] = useState('');
  const [saving, setSaving] = useState(false);

  // Answers that arrive after the tab closed change nothing.
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);

  // Read by the async handlers, which outlive the render that started them.
  const latest = useRef({ list, form, editingId, defaults });
  latest.current = { list, form, editingId, defaults };

  // A list loaded while nothing is typed gives the fresh form its default switch.
  const takeList = (next: Signature[]) => {
    setList(next);
    const now = latest.current;
    if (now.editingId === null && isPristineForm(now.form)) setForm(freshSignatureForm(next.length));
  };

  useEffect(() => {
    // Loading failures leave the cached values in place.
    api.getSignatures().then(
      (answer) => {
        if (shown.current && Array.isArray(answer)) takeList(answer);
      },
      (failure: unknown) => logSettingsFailure('could not load the signatures', failure),
    );
    api.getPreferences().then(
      (preferences) => {
        if (!shown.current || !preferences || typeof preferences !== 'object') return;
        setDefaults({
          internalId: positiveId(preferences.defaultInternalSignatureId),
          externalId: positiveId(preferences.defaultExternalSignatureId),
        });
      },
      (failure: unknown) => logSettingsFailure('could not load the signature defaults', failure),
    );
    // Opening loads once; the handlers read the latest state through refs.
  }, []);

  const changeDefault = async (which: 'internal' | 'external', value: string) => {
    const before = latest.current.defaults;
    const id = defaultChoice(value);
    setDefaults(which === 'internal' ? { ...before, internalId: id } : { ...before, externalId: id });
    setError('');
    try {
      await api.updatePreferences(
        which === 'internal' ? { defaultInternalSignatureId: id } : { defaultExternalSignatureId: id },
      );
    } catch (failure) {
      logSettingsFailure('could not save the default signature', failure);
      if (!shown.current) return;
      setDefaults(before);
      setError(translate(DEFAULT_SAVE_FAILED));
    }
  };

  // After a save or a delete: the service's list where it answers with one, else what we have.
  const reload = async (local: Signature[]) => {
    let next = local;
    try {
      const answer = await api.refreshSignatures();
      if (Array.isArray(answer)) next = answer;
    } catch (failure) {
      logSettingsFailure('could not reload the signatures', failure);
    }
    return next;
  };

  const save = async () => {
    const { form: sent, editingId: id, list: current } = latest.current;
    if (sent.name.trim() === '' || saving) return;
    const payload = { name: sent.name.trim(), body: sent.body, isDefault: sent.isDefault };
    setSaving(true);
    let answer: Signature | null;
    try {
      answer = id !== null ? await api.updateSignature(id, payload) : await api.createSignature(payload);
    } catch (failure) {
      // The form keeps what was typed; nothing else changes.
      logSettingsFailure('could not save the signature', failure);
      if (shown.current) setSaving(false);
      return;
    }
    if (!shown.current) return;
    setEditingId(null);
    const local = listAfterSave(current, id, payload, answer);
    setList(local);
    const next = await reload(local);
    if (!shown.current) return;
    setList(next);
    setForm(freshSignatureForm(next.length));
    setSaving(false);
  };

  const remove = async (signature: Signature) => {
    try {
      await api.deleteSignature(signature.id);
    } catch (failure) {
      logSettingsFailure('could not delete the signature', failure);
      return;
    }
    if (!shown.current) return;
    const now = latest.current;
    const local = now.list.filter((s) => Number(s.id) !== Number(signature.id));
    const wasEditing = now.editingId !== null && Number(now.editingId) === Number(signature.id);
    if (wasEditing) setEditingId(null);
    setDefaults((current) => defaultsWithout(current, Number(signature.id)));
    setList(local);
    if (wasEditing) setForm(freshSignatureForm(local.length));
    const next = await reload(local);
    if (!shown.current) return;
    takeList(next);
  };

  const edit = (signature: Signature) => {
    setEditingId(Number(signature.id));
    setForm({ name: signature.name ?? '', body: signature.body ?? '', isDefault: Boolean(signature.isDefault) });
  };

  const cancel = () => {
    setEditingId(null);
    setForm(freshSignatureForm(list.length));
  };

  const editing = editingId !== null;
  const internalSelectId = useId();
  const externalSelectId = useId();

  const options = [
    <option key="" value="">
      {translate('Use the default signature')}
    </option>,
    ...list.map((signature) => (
      <option key={signature.id} value={String(signature.id)}>
        {signature.name}
      </option>
    )),
  ];

  return (
    <>
      <SettingsCard
        title={translate('Default signatures')}
        description={translate(
          'Pick which sign-off is added automatically. Dedi to people on your own domain counts as internal; one recipient anywhere else makes the message external.',
        )}
        hint={error ? <SettingsNote kind="error">{error}</SettingsNote> : undefined}
      >
        <div className="field-grid-2">
          <div className="field">
            <label className="field__label" htmlFor={internalSelectId}>
              {translate('Default internal signature')}
            </label>
            <select
              id={internalSelectId}
              className="input"
              value={choiceValue(defaults.internalId)}
              onChange={(event) => void changeDefault('internal', event.currentTarget.value)}
            >
              {options}
            </select>
            <span className="field__hint">{translate('Used when every recipient shares your domain.')}</span>
          </div>
          <div className="field">
            <label className="field__label" htmlFor={externalSelectId}>
              {translate('Default external signature')}
            </label>
            <select
              id={externalSelectId}
              className="input"
              value={choiceValue(defaults.externalId)}
              onChange={(event) => void changeDefault('external', event.currentTarget.value)}
            >
              {options}
            </select>
            <span className="field__hint">{translate('Used as soon as one recipient is outside your domain.')}</span>
          </div>
        </div>
      </SettingsCard>

      <SettingsCard
        title={editing ? translate('Edit signature') : translate('New signature')}
        description={translate('Keep separate sign-offs for different kinds of mail.')}
        hint={
          list.length === 1
            ? translate('{count} signature saved.', { count: list.length })
            : translate('{count} signatures saved.', { count: list.length })
        }
        actions={
          <>
            {editing ? (
              <button type="button" className="btn btn--secondary btn--sm" onClick={cancel}>
                {translate('Cancel')}
              </button>
            ) : null}
            <button
              type="button"
              className="btn btn--primary btn--sm"
              disabled={form.name.trim() === '' || saving}
              onClick={() => void save()}
            >
              {editing ? translate('Update') : translate('Add signature')}
            </button>
          </>
        }
      >
        <FormField label={translate('Name')}>
          {(control) => (
            <input
              {...control}
              className="input"
              value={form.name}
              placeholder={translate('e.g. Client-facing')}
              onChange={(event) => {
                const name = event.currentTarget.value;
                setForm((current) => ({ ...current, name }));
              }}
            />
          )}
        </FormField>
        <FormField label={translate('Content')}>
          {(control) => (
            <textarea
              {...control}
              className="input input--textarea"
              rows={4}
              value={form.body}
              placeholder={translate('Best regards,\nYour Name')}
              onChange={(event) => {
                const body = event.currentTarget.value;
                setForm((current) => ({ ...current, body }));
              }}
            />
          )}
        </FormField>
        <SettingsSwitch
          checked={form.isDefault}
          onChange={(isDefault) => setForm((current) => ({ ...current, isDefault }))}
          title={translate('Use as default')}
          description={translate('Added automatically unless an internal or external default above applies.')}
        />
      </SettingsCard>

      <SettingsCard title={translate('Saved signatures')} flush>
        {list.length === 0 ? (
          <SettingsEmptyState
            icon="pencil-square"
            title={translate('No signatures yet')}
            text={translate('Your saved sign-offs will appear here.')}
          />
        ) : (
          <SettingsRows>
            {list.map((signature) => (
              <SettingsRow
                key={signature.id}
                title={
                  <>
                    <span>{signature.name}</span>
                    {signature.isDefault ? <span className="chip chip--accent">{translate('Default')}</span> : null}
                  </>
                }
                pre={signature.body}
                actions={
                  <>
                    <IconButton icon="pencil" label={translate('Edit signature')} onClick={() => edit(signature)} />
                    <IconButton
                      icon="trash"
                      danger
                      label={translate('Delete signature')}
                      onClick={() => void remove(signature)}
                    />
                  </>
                }
              />
            ))}
          </SettingsRows>
        )}
      </SettingsCard>
    </>
  );
}
