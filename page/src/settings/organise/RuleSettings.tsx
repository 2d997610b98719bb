// Rules tab: a form for one rule (a condition and an action) and the list of rules in the order the
// service runs them.
import { useEffect, useMemo, useRef, useState } from 'react';
import type { Label, Rule, RuleResponse } from '../../../../types/dedi';
import { translate, useLocale } from '../../core/locale';
import { api } from '../../api/api';
import { translateErrorText } from '../../api/errors';
import { folderDisplayName } from '../../core/folders';
import { ConfirmModal } from '../../ui/ConfirmModal';
import { IconButton, SettingsCard, SettingsEmptyState, SettingsNote, SettingsRow, SettingsRows } from '../../ui/blocks';
import type { SettingsTabProps } from '../types';
import { announceLabels } from './labelFeed';
import { logFailure } from './log';
import {
  ACTIONS,
  MATCH_FIELDS,
  MATCH_TYPES,
  actionLabel,
  canSaveRule,
  fieldLabel,
  formOf,
  keepActionValid,
  labelValue,
  matchTypeLabel,
  newRuleForm,
  ruleFolders,
  ruleSummary,
  withAction,
  type RuleForm,
} from './ruleForm';
import { WarningNote } from './WarningNote';

function isRule(value: unknown): value is Rule {
  return typeof value === 'object' && value !== null && 'id' in value && 'name' in value;
}

// The rule as listed, without the answer's warning.
function ruleOf(answer: RuleResponse): Rule {
  const { warning: _warning, ...rule } = answer as RuleResponse & { success?: unknown };
  delete (rule as { success?: unknown }).success;
  return rule;
}

export function RuleSettings({ folders }: SettingsTabProps) {
  useLocale();
  const [rules, setRules] = useState<Rule[]>([]);
  const [labels, setLabels] = useState<Label[]>([]);
  const [form, setForm] = useState<RuleForm>(newRuleForm);
  const [editingId, setEditingId] = useState<number | null>(null);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [warning, setWarning] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<Rule | null>(null);
  const [deleteBusy, setDeleteBusy] = useState(false);
  // Shown in the confirmation dialog only, which stays open after a failed delete; the form's
  // own notes are about the form.
  const [deleteError, setDeleteError] = useState<string | null>(null);
  const mounted = useRef(true);

  const choices = useMemo(() => ruleFolders(folders), [folders]);

  useEffect(() => {
    mounted.current = true;
    api
      .getFilters()
      .then((answer) => {
        if (mounted.current) setRules(Array.isArray(answer) ? answer.filter(isRule) : []);
      })
      .catch((failure: unknown) => logFailure('could not load the rules', failure));
    api
      .getLabels()
      .then((answer) => {
        if (!mounted.current || !Array.isArray(answer)) return;
        setLabels(answer);
        announceLabels(answer);
      })
      .catch((failure: unknown) => logFailure('could not load the labels', failure));
    return () => {
      mounted.current = false;
    };
  }, []);

  // The action's value always names a folder or label that exists, once there are any.
  useEffect(() => {
    setForm((current) => keepActionValid(current, choices, labels));
  }, [form.action, form.actionValue, choices, labels]);

  const change = (patch: Partial<RuleForm>) => setForm((current) => ({ ...current, ...patch }));

  const resetForm = () => {
    setEditingId(null);
    setForm(newRuleForm());
  };

  const startEditing = (rule: Rule) => {
    setEditingId(rule.id);
    setForm(formOf(rule));
  };

  const ready = canSaveRule(form) && !saving;

  const save = async () => {
    if (!ready) return;
    setError(null);
    setWarning(null);
    setSaving(true);
    const editing = editingId;
    try {
      const answer = editing === null ? await api.createFilter(form) : await api.updateFilter(editing, form);
      if (!isRule(answer)) throw new Error('The service answered without the rule');
      if (!mounted.current) return;
      const rule = ruleOf(answer);
      setRules((list) => (editing === null ? [...list, rule] : list.map((r) => (r.id === editing ? rule : r))));
      if (answer.warning) setWarning(translateErrorText(answer.warning));
      resetForm();
    } catch (failure) {
      logFailure('could not save a rule', failure);
      if (mounted.current) setError(translate('Could not save the rule. Please try again.'));
    } finally {
      if (mounted.current) setSaving(false);
    }
  };

  const confirmDelete = async () => {
    const rule = deleting;
    if (!rule || deleteBusy) return;
    setDeleteError(null);
    setWarning(null);
    setDeleteBusy(true);
    try {
      const answer = await api.deleteFilter(rule.id);
      if (!mounted.current) return;
      setRules((list) => list.filter((r) => r.id !== rule.id));
      if (editingId === rule.id) resetForm();
      if (answer && typeof answer.warning === 'string' && answer.warning !== '') {
        setWarning(translateErrorText(answer.warning));
      }
      setDeleting(null);
    } catch (failure) {
      logFailure('could not delete a rule', failure);
      if (mounted.current) setDeleteError(translate('Could not delete the rule. Please try again.'));
    } finally {
      if (mounted.current) setDeleteBusy(false);
    }
  };

  const editing = editingId !== null;

  let target = null;
  if (form.action === 'move') {
    target = (
      <select
        className="input"
        aria-label={translate('Folder')}
        value={form.actionValue}
        disabled={choices.length === 0}
        onChange={(event) => change({ actionValue: event.currentTarget.value })}
      >
        {choices.length === 0 ? <option value="">{translate('No folders available')}</option> : null}
        {choices.map((folder) => (
          <option key={folder.name} value={folder.name}>
            {folderDisplayName(folder)}
          </option>
        ))}
      </select>
    );
  } else if (form.action === 'label') {
    target = (
      <select
        className="input"
        aria-label={translate('Label')}
        value={form.actionValue}
        disabled={labels.length === 0}
        onChange={(event) => change({ actionValue: event.currentTarget.value })}
      >
        {labels.length === 0 ? <option value="">{translate('No labels available')}</option> : null}
        {labels.map((label) => (
          <option key={label.id} value={labelValue(label)}>
            {label.name}
          </option>
        ))}
      </select>
    );
  } else if (form.action === 'forward') {
    target = (
      <input
        className="input"
        type="email"
        aria-label={translate('Forward to')}
        placeholder={translate('Email')}
        value={form.actionValue}
        onChange={(event) => change({ actionValue: event.currentTarget.value })}
      />
    );
  }

  return (
    <>
      <SettingsCard
        title={editing ? translate('Edit rule') : translate('New rule')}
        description={translate('When an incoming message matches the condition, run the action.')}
        hint={
          error ? (
            <SettingsNote kind="error">{error}</SettingsNote>
          ) : warning ? (
            <WarningNote>{warning}</WarningNote>
          ) : (
            translate('Rules run in order, top to bottom.')
          )
        }
        actions={
          <>
            {editing ? (
              <button type="button" className="btn btn--ghost btn--sm" onClick={resetForm}>
                {translate('Cancel')}
              </button>
            ) : null}
            <button type="button" className="btn btn--primary btn--sm" disabled={!ready} onClick={() => void save()}>
              {editing ? translate('Update rule') : translate('Create rule')}
            </button>
          </>
        }
      >
        <form
          className="rule-form"
          onSubmit={(event) => {
            event.preventDefault();
            void save();
          }}
        >
          <label className="field">
            <span className="field__label">{translate('Rule name')}</span>
            <input
              className="input"
              value={form.name}
              placeholder={translate('e.g. Invoices to Finance')}
              onChange={(event) => change({ name: event.currentTarget.value })}
            />
          </label>
          <fieldset className="field rule-form__group">
            <legend className="field__label">{translate('If the message matches')}</legend>
            <div className="field-grid-3">
              <select
                className="input"
                aria-label={translate('Field')}
                value={form.matchField}
                onChange={(event) => change({ matchField: event.currentTarget.value as RuleForm['matchField'] })}
              >
                {MATCH_FIELDS.map((field) => (
                  <option key={field} value={field}>
                    {fieldLabel(field)}
                  </option>
                ))}
                {(MATCH_FIELDS as readonly string[]).includes(form.matchField) ? null : (
                  <option value={form.matchField}>{fieldLabel(form.matchField)}</option>
                )}
              </select>
              <select
                className="input"
                aria-label={translate('Match type')}
                value={form.matchType}
                onChange={(event) => change({ matchType: event.currentTarget.value as RuleForm['matchType'] })}
              >
                {MATCH_TYPES.map((type) => (
                  <option key={type} value={type}>
                    {matchTypeLabel(type)}
                  </option>
                ))}
                {(MATCH_TYPES as readonly string[]).includes(form.matchType) ? null : (
                  <option value={form.matchType}>{matchTypeLabel(form.matchType)}</option>
                )}
              </select>
              <input
                className="input"
                aria-label={translate('Value')}
                placeholder={translate('Value')}
                value={form.matchValue}
                onChange={(event) => change({ matchValue: event.currentTarget.value })}
              />
            </div>
          </fieldset>
          <fieldset className="field rule-form__group">
            <legend className="field__label">{translate('Then')}</legend>
            <div className="field-grid-2">
              <select
                className="input"
                aria-label={translate('Action')}
                value={form.action}
                onChange={(event) => {
                  const action = event.currentTarget.value;
                  setForm((current) => withAction(current, action, choices, labels));
                }}
              >
                {ACTIONS.map((action) => (
                  <option key={action} value={action}>
                    {actionLabel(action)}
                  </option>
                ))}
                {(ACTIONS as readonly string[]).includes(form.action) ? null : (
                  <option value={form.action}>{actionLabel(form.action)}</option>
                )}
              </select>
              {target}
            </div>
          </fieldset>
          {/* Enter in a field saves, as the button does. */}
          <button type="submit" hidden tabIndex={-1} aria-hidden="true" />
        </form>
      </SettingsCard>
      <SettingsCard
        title={translate('Active rules')}
        description={
          rules.length === 1
            ? translate('{count} rule configured.', { count: rules.length })
            : translate('{count} rules configured.', { count: rules.length })
        }
        flush
      >
        {rules.length === 0 ? (
          <SettingsEmptyState
            icon="funnel"
            title={translate('No rules yet')}
            text={translate('Create a rule above to file mail automatically.')}
          />
        ) : (
          <SettingsRows>
            {rules.map((rule) => (
              <SettingsRow
                key={rule.id}
                title={rule.name}
                description={<RuleSummaryText rule={rule} folders={folders} labels={labels} />}
                actions={
                  <>
                    <IconButton
                      icon="pencil-square"
                      label={translate('Edit rule')}
                      onClick={() => startEditing(rule)}
                    />
                    <IconButton
                      icon="trash"
                      label={translate('Delete rule')}
                      danger
                      onClick={() => {
                        setDeleteError(null);
                        setDeleting(rule);
                      }}
                    />
                  </>
                }
              />
            ))}
          </SettingsRows>
        )}
      </SettingsCard>
      <ConfirmModal
        open={deleting !== null}
        title={translate('Delete rule')}
        message={[
          translate('Delete the “{name}” rule? This can’t be undone.', { name: deleting?.name ?? '' }),
          deleteError,
        ]
          .filter(Boolean)
          .join(' ')}
        confirmLabel={translate('Delete')}
        busy={deleteBusy}
        onConfirm={() => void confirmDelete()}
        onCancel={() => {
          if (!deleteBusy) setDeleting(null);
        }}
      />
    </>
  );
}

function RuleSummaryText({
  rule,
  folders,
  labels,
}: {
  rule: Rule;
  folders: SettingsTabProps['folders'];
  labels: readonly Label[];
}) {
  const s = ruleSummary(rule, folders, labels);
  return (
    <span className="rule-summary">
      {translate('If')} <strong>{s.field}</strong> {s.matchType} “{s.value}” → {s.action}
      {s.target ? ` ${s.target}` : ''}
    </span>
  );
}
