// Templates: the form for a new or edited template and the saved ones, with a confirmed delete.
// The list is read from the service on opening and kept only while the tab is shown.
import { useEffect, useRef, useState } from 'react';
import type { Template, TemplateCategory } from '../../../../types/dedi';
import { tk, translate, useLocale } from '../../core/locale';
import { api } from '../../api/api';
import { ConfirmModal } from '../../ui/ConfirmModal';
import { FormField } from '../../ui/FormField';
import { IconButton, SettingsCard, SettingsEmptyState, SettingsNote, SettingsRow, SettingsRows } from '../../ui/blocks';
import { logSettingsFailure } from '../log';
import type { SettingsTabProps } from '../types';
import {
  TEMPLATE_CATEGORIES,
  TEMPLATE_TEXT_MAX,
  categoryLabel,
  freshTemplateForm,
  isKnownCategory,
  isTemplateValid,
  templateForm,
  usageCount,
  type TemplateForm,
} from './templateRules';

export const LOAD_FAILED = tk('Could not load templates. Please try again.');
export const SAVE_FAILED = tk('Could not save the template. Please check the fields and try again.');
export const DELETE_FAILED = tk('Could not delete the template. Please try again.');

export function TemplateSettings(_props: SettingsTabProps) {
  useLocale();
  const [list, setList] = useState<Template[]>([]);
  const [form, setForm] = useState<TemplateForm>(freshTemplateForm);
  const [editingId, setEditingId] = useState<number | null>(null);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');
  const [pendingDelete, setPendingDelete] = useState<Template | null>(null);
  const [deleting, setDeleting] = useState(false);
  // Shown inside the dialog, which stays open over the cards after a failed delete.
  const [deleteError, setDeleteError] = useState('');

  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    api.getTemplates().then(
      (answer) => {
        if (shown.current && Array.isArray(answer)) setList(answer);
      },
      (failure: unknown) => {
        logSettingsFailure('could not load the templates', failure);
        if (shown.current) setError(translate(LOAD_FAILED));
      },
    );
    return () => {
      shown.current = false;
    };
  }, []);

  const resetForm = () => {
    setForm(freshTemplateForm());
    setEditingId(null);
    setError('');
  };

  const save = async () => {
    if (!isTemplateValid(form) || saving) return;
    const id = editingId;
    // A category this page does not know goes back as the service sent it.
    const sent = { ...form, name: form.name.trim(), category: form.category as TemplateCategory };
    setError('');
    setSaving(true);
    try {
      const answer = id !== null ? await api.updateTemplate(id, sent) : await api.createTemplate(sent);
      if (!shown.current) return;
      const saved: Template = {
        usageCount: 0,
        ...(id !== null ? list.find((t) => t.id === id) : {}),
        ...sent,
        ...(answer && typeof answer === 'object' ? answer : {}),
        ...(id !== null && !(answer && typeof answer === 'object' && 'id' in answer) ? { id } : {}),
      } as Template;
      setList((current) =>
        id !== null ? current.map((t) => (Number(t.id) === Number(id) ? saved : t)) : [...current, saved],
      );
      resetForm();
    } catch (failure) {
      logSettingsFailure('could not save the template', failure);
      if (shown.current) setError(translate(SAVE_FAILED));
    } finally {
      if (shown.current) setSaving(false);
    }
  };

  const edit = (template: Template) => {
    setEditingId(Number(template.id));
    setForm(templateForm(template));
    setError('');
  };

  const confirmDelete = async () => {
    const target = pendingDelete;
    if (!target || deleting) return;
    setDeleting(true);
    setDeleteError('');
    try {
      await api.deleteTemplate(target.id);
      if (!shown.current) return;
      setList((current) => current.filter((t) => Number(t.id) !== Number(target.id)));
      if (editingId !== null && Number(editingId) === Number(target.id)) resetForm();
      setPendingDelete(null);
    } catch (failure) {
      logSettingsFailure('could not delete the template', failure);
      if (shown.current) setDeleteError(translate(DELETE_FAILED));
    } finally {
      if (shown.current) setDeleting(false);
    }
  };

  const editing = editingId !== null;
  const valid = isTemplateValid(form);
  const field = (key: keyof TemplateForm) => (event: { currentTarget: { value: string } }) => {
    const value = event.currentTarget.value;
    setForm((current) => ({ ...current, [key]: value }));
  };

  return (
    <>
      <SettingsCard
        title={editing ? translate('Edit template') : translate('New template')}
        description={translate('Give the template a clear name, then add a subject, message, or both.')}
        hint={
          error ? (
            <SettingsNote kind="error">{error}</SettingsNote>
          ) : list.length === 1 ? (
            translate('{count} template saved.', { count: list.length })
          ) : (
            translate('{count} templates saved.', { count: list.length })
          )
        }
        actions={
          <>
            {editing ? (
              <button type="button" className="btn btn--secondary btn--sm" onClick={resetForm}>
                {translate('Cancel')}
              </button>
            ) : null}
            <button
              type="button"
              className="btn btn--primary btn--sm"
              disabled={!valid || saving}
              onClick={() => void save()}
            >
              {saving ? translate('Saving…') : editing ? translate('Update') : translate('Add template')}
            </button>
          </>
        }
      >
        <div className="field-grid-2">
          <FormField label={translate('Template name')}>
            {(control) => (
              <input
                {...control}
                className="input"
                maxLength={TEMPLATE_TEXT_MAX}
                value={form.name}
                placeholder={translate('e.g. Product introduction')}
                onChange={field('name')}
              />
            )}
          </FormField>
          <FormField label={translate('Category')}>
            {(control) => (
              <select
                {...control}
                className="input"
                value={form.category}
                onChange={(event) => {
                  const category = event.currentTarget.value;
                  setForm((current) => ({ ...current, category }));
                }}
              >
                {TEMPLATE_CATEGORIES.map((category) => (
                  <option key={category.value} value={category.value}>
                    {translate(category.label)}
                  </option>
                ))}
                {isKnownCategory(form.category) ? null : <option value={form.category}>{form.category}</option>}
              </select>
            )}
          </FormField>
        </div>
        <FormField label={translate('Subject')}>
          {(control) => (
            <input
              {...control}
              className="input"
              maxLength={TEMPLATE_TEXT_MAX}
              value={form.subject}
              placeholder={translate('Message subject (optional)')}
              onChange={field('subject')}
            />
          )}
        </FormField>
        <FormField label={translate('Message')}>
          {(control) => (
            <textarea
              {...control}
              className="input input--textarea"
              rows={8}
              value={form.body}
              placeholder={translate('Write the reusable message…')}
              onChange={field('body')}
            />
          )}
        </FormField>
      </SettingsCard>

      <SettingsCard
        title={translate('Saved templates')}
        description={translate('Choose a template from the document button when writing a message.')}
        flush
      >
        {list.length === 0 ? (
          <SettingsEmptyState
            icon="document-text"
            title={translate('No templates yet')}
            text={translate('Templates you create will appear here and in Compose.')}
          />
        ) : (
          <SettingsRows>
            {list.map((template) => (
              <SettingsRow
                key={template.id}
                title={
                  <>
                    <span>{template.name}</span>
                    <span className="chip chip--muted">{translate(categoryLabel(template.category))}</span>
                  </>
                }
                description={template.subject || undefined}
                pre={template.body || undefined}
                actions={
                  <>
                    <span className="set-row__count" data-tooltip={translate('Times used')}>
                      {translate('{count} uses', { count: usageCount(template) })}
                    </span>
                    <IconButton icon="pencil" label={translate('Edit template')} onClick={() => edit(template)} />
                    <IconButton
                      icon="trash"
                      danger
                      label={translate('Delete template')}
                      onClick={() => {
                        setDeleteError('');
                        setPendingDelete(template);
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
        open={pendingDelete !== null}
        title={translate('Delete template')}
        message={[
          translate('Delete the “{name}” template? This can’t be undone.', { name: pendingDelete?.name ?? '' }),
          deleteError,
        ]
          .filter(Boolean)
          .join(' ')}
        confirmLabel={translate('Delete')}
        busy={deleting}
        onConfirm={() => void confirmDelete()}
        onCancel={() => {
          if (!deleting) setPendingDelete(null);
        }}
      />
    </>
  );
}
