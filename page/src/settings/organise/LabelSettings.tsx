// Labels tab: create coloured labels (up to ten) and delete them. Every list the tab learns is
// announced, so the sidebar's labels follow at once.
import { useEffect, useRef, useState } from 'react';
import type { Label } from '../../../../types/dedi';
import { translate, useLocale } from '../../core/locale';
import { api } from '../../api/api';
import { IconButton, SettingsCard, SettingsEmptyState, SettingsNote, SettingsRow, SettingsRows } from '../../ui/blocks';
import type { SettingsTabProps } from '../types';
import { announceLabels } from './labelFeed';
import { LabelColorPicker } from './LabelColorPicker';
import { logFailure } from './log';

export const MAX_LABELS = 10;
export const FIRST_LABEL_COLOR = '#0485F7';

function isLabel(value: unknown): value is Label {
  return typeof value === 'object' && value !== null && 'id' in value && 'name' in value;
}

export function LabelSettings(_props: SettingsTabProps) {
  useLocale();
  const [labels, setLabels] = useState<Label[]>([]);
  const [name, setName] = useState('');
  const [color, setColor] = useState(FIRST_LABEL_COLOR);
  const [error, setError] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const mounted = useRef(true);

  // The list as shown and as the sidebar shows it; the ref is current between renders.
  const latest = useRef<Label[]>([]);
  const show = (next: Label[]) => {
    if (!mounted.current) return;
    latest.current = next;
    setLabels(next);
    announceLabels(next);
  };

  const load = () =>
    api
      .getLabels()
      .then((answer) => show(Array.isArray(answer) ? answer.filter(isLabel) : []))
      .catch((failure: unknown) => logFailure('could not load the labels', failure));

  useEffect(() => {
    mounted.current = true;
    void load();
    return () => {
      mounted.current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- loaded once when shown; later loads follow changes
  }, []);

  const full = labels.length >= MAX_LABELS;

  const add = async () => {
    if (name.trim() === '' || full || adding) return;
    setError(null);
    setAdding(true);
    try {
      const created = await api.createLabel({ name, color });
      if (!isLabel(created)) throw new Error('The service answered without the new label');
      show([...latest.current, created]);
      if (mounted.current) setName('');
    } catch (failure) {
      logFailure('could not create a label', failure);
      if (mounted.current) setError(translate('You can create up to {max} labels.', { max: MAX_LABELS }));
    } finally {
      if (mounted.current) setAdding(false);
    }
  };

  // The row goes at once; a refused delete says nothing and the list is read again.
  const remove = async (id: number) => {
    setError(null);
    show(latest.current.filter((label) => label.id !== id));
    try {
      await api.deleteLabel(id);
    } catch (failure) {
      logFailure('could not delete a label', failure);
      void load();
    }
  };

  let hint = null;
  if (error) hint = <SettingsNote kind="error">{error}</SettingsNote>;
  else if (full) {
    hint = (
      <p className="label-limit" role="status">
        {translate('You’ve reached the maximum of {max} labels. Delete one to add another.', { max: MAX_LABELS })}
      </p>
    );
  }

  return (
    <>
      <SettingsCard
        title={translate('Create a label')}
        description={translate('Pick a name and a colour to tag conversations with. Up to {max} labels.', {
          max: MAX_LABELS,
        })}
        hint={hint}
      >
        <div className="label-create">
          <LabelColorPicker value={color} onChange={setColor} />
          <input
            className="input label-create__name"
            value={name}
            placeholder={translate('Label name')}
            aria-label={translate('Label name')}
            disabled={full}
            onChange={(event) => setName(event.currentTarget.value)}
            onKeyDown={(event) => {
              if (event.key !== 'Enter' || event.nativeEvent.isComposing) return;
              event.preventDefault();
              void add();
            }}
          />
          <button
            type="button"
            className="btn btn--primary btn--sm"
            disabled={full || adding}
            onClick={() => void add()}
          >
            {translate('Add label')}
          </button>
        </div>
      </SettingsCard>
      <SettingsCard
        title={translate('Your labels')}
        description={
          labels.length === 1
            ? translate('{count} label configured.', { count: labels.length })
            : translate('{count} labels configured.', { count: labels.length })
        }
        flush
      >
        {labels.length === 0 ? (
          <SettingsEmptyState
            icon="tag"
            title={translate('No labels yet')}
            text={translate('Labels you create will be listed here.')}
          />
        ) : (
          <SettingsRows>
            {labels.map((label) => (
              <SettingsRow
                key={label.id}
                title={
                  <span className="label-row">
                    <span className="label-row__dot" style={{ background: label.color }} aria-hidden="true" />
                    <span className="label-row__name">{label.name}</span>
                  </span>
                }
                actions={
                  <IconButton
                    icon="trash"
                    label={translate('Delete label')}
                    danger
                    onClick={() => void remove(label.id)}
                  />
                }
              />
            ))}
          </SettingsRows>
        )}
      </SettingsCard>
    </>
  );
}
