// The "Label as" popover: every label of the account with its colour, checked when applied.
import type { CSSProperties } from 'react';
import type { Label } from '../../../types/dedi';
import { translate } from '../core/locale';
import { Icon } from '../ui/Icon';

export interface LabelsPopoverProps {
  labels: readonly Label[];
  isApplied: (labelId: number) => boolean;
  onToggle: (label: Label) => void;
  onClose: () => void;
}

export function labelColorStyle(color: string | null | undefined): CSSProperties | undefined {
  return color ? ({ '--label-color': color } as CSSProperties) : undefined;
}

export function LabelsPopover({ labels, isApplied, onToggle, onClose }: LabelsPopoverProps) {
  return (
    <>
      <div className="scrim" aria-hidden="true" onClick={onClose} />
      <div className="popover labels-popover" role="menu" aria-label={translate('Label as')}>
        <p className="labels-popover__title">{translate('Label as')}</p>
        {labels.length === 0 ? (
          <p className="popover__empty">{translate('No labels yet. Create some in Settings.')}</p>
        ) : (
          labels.map((label) => {
            const applied = isApplied(label.id);
            return (
              <button
                key={label.id}
                type="button"
                role="menuitemcheckbox"
                aria-checked={applied}
                className={`menu-item menu-item--label${applied ? ' is-applied' : ''}`}
                style={labelColorStyle(label.color)}
                onClick={() => onToggle(label)}
              >
                <span className="menu-item__dot" aria-hidden="true" />
                <span className="menu-item__name">{label.name}</span>
                {applied ? <Icon name="check" className="menu-item__check" /> : null}
              </button>
            );
          })
        )}
      </div>
    </>
  );
}
