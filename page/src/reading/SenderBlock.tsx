// The sender row (avatar, name, address, details), the recipients, the label and star buttons and
// the chips of the labels applied to the message.
import type { Label, Message } from '../../../types/dedi';
import { translate } from '../core/locale';
import { Avatar } from './Avatar';
import { Icon } from '../ui/Icon';
import type { AppliedLabel } from './labelState';
import { LabelsPopover, labelColorStyle } from './LabelsPopover';
import { recipientList, senderName, shortRecipientList } from './readingRules';
import { SenderDetails } from './SenderDetails';

export interface SenderBlockProps {
  message: Message;
  labels: readonly Label[];
  applied: readonly AppliedLabel[];
  detailsOpen: boolean;
  labelsOpen: boolean;
  onToggleDetails: () => void;
  onCloseDetails: () => void;
  onToggleLabels: () => void;
  onCloseLabels: () => void;
  onToggleLabel: (label: Label) => void;
  onToggleStar: () => void;
}

export function SenderBlock(props: SenderBlockProps) {
  const { message, applied } = props;
  const from = message.from;
  const address = from?.address?.trim() ?? '';
  const to = recipientList(message.to);
  const cc = Array.isArray(message.cc) && message.cc.length > 0 ? shortRecipientList(message.cc) : '';
  const flagged = message.isFlagged === true;
  return (
    <div className="sender-block">
      <div className="sender-block__row">
        <Avatar name={from?.name ?? ''} address={address} size="md" className="sender-block__avatar" />
        <div className="sender-block__who">
          <div className="sender-block__line">
            <span className="sender-block__name">{senderName(from)}</span>
            {address ? <span className="sender-block__address">&lt;{address}&gt;</span> : null}
            <span className="sender-block__details-anchor">
              <button
                type="button"
                className={`reading-icon-btn sender-block__details-btn${props.detailsOpen ? ' is-active' : ''}`}
                aria-label={translate('Show sender details')}
                data-tooltip={translate('Show sender details')}
                aria-expanded={props.detailsOpen}
                onClick={props.onToggleDetails}
              >
                <Icon name="chevron-down" />
              </button>
              {props.detailsOpen ? <SenderDetails message={message} onClose={props.onCloseDetails} /> : null}
            </span>
          </div>
          <p className="sender-block__recipients">
            <span className="sender-block__recipients-label">{translate('To')}:</span>{' '}
            <span>{to || translate('None')}</span>
            {cc ? (
              <>
                <span className="sender-block__recipients-sep" aria-hidden="true">
                  {' · '}
                </span>
                <span className="sender-block__recipients-label">{translate('Cc')}:</span> <span>{cc}</span>
              </>
            ) : null}
          </p>
        </div>
        <div className="sender-block__actions">
          <span className="sender-block__labels-anchor">
            <button
              type="button"
              className={`reading-icon-btn${props.labelsOpen ? ' is-active' : ''}`}
              aria-label={translate('Add label')}
              data-tooltip={translate('Add label')}
              aria-haspopup="menu"
              aria-expanded={props.labelsOpen}
              onClick={props.onToggleLabels}
            >
              <Icon name="tag" />
            </button>
            {props.labelsOpen ? (
              <LabelsPopover
                labels={props.labels}
                isApplied={(id) => applied.some((entry) => entry.label.id === id)}
                onToggle={props.onToggleLabel}
                onClose={props.onCloseLabels}
              />
            ) : null}
          </span>
          <button
            type="button"
            className={`reading-icon-btn reading-star${flagged ? ' is-flagged' : ''}`}
            aria-label={flagged ? translate('Unstar') : translate('Star')}
            data-tooltip={flagged ? translate('Unstar') : translate('Star')}
            aria-pressed={flagged}
            onClick={props.onToggleStar}
          >
            <Icon name={flagged ? 'star-solid' : 'star'} />
          </button>
        </div>
      </div>
      {applied.length > 0 ? (
        <ul className="label-chips" aria-label={translate('Labels')}>
          {applied.map((entry) => (
            <li
              key={String(entry.id)}
              className={`label-chip${typeof entry.id === 'string' ? ' is-pending' : ''}`}
              style={labelColorStyle(entry.label.color)}
            >
              <span className="label-chip__dot" aria-hidden="true" />
              <span className="label-chip__name">{entry.label.name}</span>
              <button
                type="button"
                className="label-chip__remove"
                aria-label={translate('Remove label')}
                title={translate('Remove label')}
                onClick={() => props.onToggleLabel(entry.label)}
              >
                <Icon name="x-mark" />
              </button>
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}
