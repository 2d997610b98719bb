// One message of the list: a select button (the avatar, or a check mark while selected), the
// correspondent and time, the subject, and the star. A click anywhere else opens the message.
import { memo, useId, type CSSProperties, type MouseEvent } from 'react';
import type { MessageSummary } from '../../../types/dedi';
import { translate } from '../core/locale';
import { Avatar } from '../reading/Avatar';
import { Icon } from '../ui/Icon';
import { formatListTime, listCorrespondent } from './listFormat';

export interface MessageRowProps {
  message: MessageSummary;
  selected: boolean;
  checked: boolean;
  showRecipients: boolean;
  onOpen: (message: MessageSummary) => void;
  onToggleCheck: (uid: number) => void;
  onToggleStar: (message: MessageSummary) => void;
  // Placement inside the virtual list: the row's top and height in pixels.
  offset?: number;
  height?: number;
  index?: number;
  setSize?: number;
}

function isoDate(date: string): string | undefined {
  const parsed = new Date(date);
  return Number.isNaN(parsed.getTime()) ? undefined : parsed.toISOString();
}

// What a screen reader adds after the date: read or unread, and what the row's icons show.
export function rowState(message: Pick<MessageSummary, 'isRead' | 'hasAttachments' | 'isFlagged' | 'isDraft'>): string {
  const parts = [message.isRead ? translate('Read message') : translate('Unread message')];
  if (message.hasAttachments) parts.push(translate('Has attachments'));
  if (message.isFlagged) parts.push(translate('Starred'));
  if (message.isDraft) parts.push(translate('Draft'));
  return parts.join(', ');
}

function MessageRowView({
  message,
  selected,
  checked,
  showRecipients,
  onOpen,
  onToggleCheck,
  onToggleStar,
  offset,
  height,
  index,
  setSize,
}: MessageRowProps) {
  const id = useId();
  const unread = !message.isRead;
  const correspondent = listCorrespondent(message, showRecipients);
  const classes = ['email-row'];
  if (selected) classes.push('is-selected');
  if (unread) classes.push('is-unread');
  if (checked) classes.push('is-checked');

  const style: CSSProperties | undefined =
    offset === undefined
      ? undefined
      : { position: 'absolute', top: 0, left: 0, right: 0, height, transform: `translateY(${offset}px)` };

  // The inner buttons act on their own and must not also open the message.
  const own = (action: () => void) => (event: MouseEvent) => {
    event.stopPropagation();
    action();
  };

  return (
    <div
      className={classes.join(' ')}
      role="listitem"
      style={style}
      data-index={index}
      aria-posinset={index === undefined ? undefined : index + 1}
      aria-setsize={setSize}
      onClick={() => onOpen(message)}
    >
      <button
        type="button"
        className="email-row__check"
        aria-label={checked ? translate('Deselect message') : translate('Select message')}
        aria-pressed={checked}
        onClick={own(() => onToggleCheck(message.uid))}
      >
        {checked ? (
          <span className="email-row__check-on" aria-hidden="true">
            <Icon name="check" />
          </span>
        ) : (
          <Avatar
            name={correspondent.name}
            fullName={correspondent.fullName}
            address={correspondent.address}
            size="md"
          />
        )}
      </button>
      {/* Heard as it reads (sender, date, subject), then its state. */}
      <button
        type="button"
        className="email-row__open"
        aria-current={selected ? 'true' : undefined}
        aria-labelledby={`${id}-who ${id}-when ${id}-subject ${id}-state`}
      >
        <span className="email-row__line">
          <span className="email-row__sender" id={`${id}-who`} title={correspondent.fullName || undefined}>
            {correspondent.name}
          </span>{' '}
          <time className="email-row__time" id={`${id}-when`} dateTime={isoDate(message.date)}>
            {formatListTime(message.date)}
          </time>
          {unread ? <span className="email-row__unread-dot" aria-hidden="true" /> : null}
        </span>{' '}
        <span className="email-row__line email-row__line--second">
          {message.hasAttachments ? (
            <span className="email-row__clip" aria-hidden="true">
              <Icon name="paper-clip" />
            </span>
          ) : null}
          {/* The fallback subject is the service's literal, not a translated text. */}
          <span className="email-row__subject" id={`${id}-subject`}>
            {message.subject || 'Untitled'}
          </span>
        </span>
        <span className="sr-only" id={`${id}-state`}>
          {rowState(message)}
        </span>
      </button>
      <button
        type="button"
        className={`email-row__star${message.isFlagged ? ' is-on' : ''}`}
        aria-label={message.isFlagged ? translate('Unstar') : translate('Star')}
        aria-pressed={message.isFlagged}
        onClick={own(() => onToggleStar(message))}
      >
        <Icon name={message.isFlagged ? 'star-solid' : 'star'} />
      </button>
    </div>
  );
}

// Rows re-render only when their own message or state changes, not on every scroll frame.
export const MessageRow = memo(MessageRowView);
