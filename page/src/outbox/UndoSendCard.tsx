// Settings → Advanced: how long Undo can take a sent message back.
import { useId } from 'react';
import { translate, useLocale } from '../core/locale';
import { SettingsCard } from '../ui/blocks';
import { setUndoSendSeconds, UNDO_SEND_CHOICES, useUndoSendSeconds } from './undoDelay';

function choiceLabel(seconds: number): string {
  return seconds === 0 ? translate('Off') : translate('{n} seconds', { n: seconds });
}

export function UndoSendCard() {
  useLocale();
  const seconds = useUndoSendSeconds();
  const selectId = useId();
  return (
    <SettingsCard
      title={translate('Undo send')}
      description={translate('A sent message waits this long before it goes, so that you can take it back.')}
    >
      <div className="field">
        <label className="field__label" htmlFor={selectId}>
          {translate('Undo for')}
        </label>
        <select
          id={selectId}
          className="input set-select--narrow"
          value={String(seconds)}
          onChange={(event) => setUndoSendSeconds(Number(event.currentTarget.value))}
        >
          {UNDO_SEND_CHOICES.map((choice) => (
            <option key={choice} value={String(choice)}>
              {choiceLabel(choice)}
            </option>
          ))}
        </select>
      </div>
    </SettingsCard>
  );
}
