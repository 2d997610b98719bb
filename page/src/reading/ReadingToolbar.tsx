// The reading pane's toolbar: answer, delete, move, spam and the more menu on the left; the list
// position and the previous/next arrows on the right.
import { useState } from 'react';
import type { Folder } from '../../../types/dedi';
import { translate } from '../core/locale';
import { useRovingFocus } from '../ui/focus';
import { Icon } from '../ui/Icon';
import { MoveMenu } from '../ui/MoveMenu';

export interface ToolbarButtonProps {
  icon: string;
  label: string;
  onClick: () => void;
  showLabel?: boolean;
  danger?: boolean;
  active?: boolean;
  disabled?: boolean;
  // For buttons that open a menu.
  expanded?: boolean;
  // Answering buttons keep their words longest when the window narrows.
  keepLabel?: boolean;
}

// Every button carries its text as accessible name and tooltip, whether or not it shows it.
export function ToolbarButton({
  icon,
  label,
  onClick,
  showLabel = false,
  danger = false,
  active = false,
  disabled = false,
  expanded,
  keepLabel = false,
}: ToolbarButtonProps) {
  const classes = ['toolbar-btn'];
  if (showLabel) classes.push('toolbar-btn--labelled');
  if (showLabel && keepLabel) classes.push('toolbar-btn--keep-label');
  if (danger) classes.push('toolbar-btn--danger');
  if (active) classes.push('is-active');
  return (
    <button
      type="button"
      className={classes.join(' ')}
      aria-label={label}
      data-tooltip={label}
      aria-haspopup={expanded === undefined ? undefined : 'menu'}
      aria-expanded={expanded}
      disabled={disabled}
      onClick={onClick}
    >
      <Icon name={icon} />
      {showLabel ? <span className="toolbar-btn__label">{label}</span> : null}
    </button>
  );
}

export interface ReadingToolbarProps {
  uid: number;
  isRead: boolean;
  spamFolder: boolean;
  folder: string;
  folders: readonly Folder[];
  position: string;
  canBlock: boolean;
  hasPrevious: boolean;
  hasNext: boolean;
  moveOpen: boolean;
  moreOpen: boolean;
  onToggleMove: () => void;
  onToggleMore: () => void;
  onCloseMove: () => void;
  onCloseMore: () => void;
  onReply: () => void;
  onReplyAll: () => void;
  onForward: () => void;
  onDelete: (uid: number) => void;
  onMove: (uid: number, target: string) => void;
  onMarkSpam: (uid: number) => void;
  onNotSpam: (uid: number) => void;
  onMarkRead: (uid: number, read: boolean) => void;
  onBlockSender: () => void;
  onPrint: () => void;
  onNavigate: (direction: 'prev' | 'next') => void;
}

export function ReadingToolbar(props: ReadingToolbarProps) {
  const { uid } = props;
  const [bar, setBar] = useState<HTMLDivElement | null>(null);
  // One Tab stop for the toolbar; Left and Right move along it (its menus keep their own keys).
  useRovingFocus(bar, { items: '.toolbar-btn', orientation: 'horizontal' });
  const choose = (action: () => void) => () => {
    props.onCloseMore();
    action();
  };
  return (
    <div className="reading-toolbar" role="toolbar" aria-label={translate('Message actions')} ref={setBar}>
      <div className="reading-toolbar__group">
        <ToolbarButton icon="arrow-uturn-left" label={translate('Reply')} showLabel keepLabel onClick={props.onReply} />
        <ToolbarButton
          icon="arrow-uturn-left"
          label={translate('Reply all')}
          showLabel
          keepLabel
          onClick={props.onReplyAll}
        />
        <ToolbarButton
          icon="arrow-uturn-right"
          label={translate('Forward')}
          showLabel
          keepLabel
          onClick={props.onForward}
        />
        <span className="reading-toolbar__divider" aria-hidden="true" />
        <ToolbarButton icon="trash" label={translate('Delete')} showLabel danger onClick={() => props.onDelete(uid)} />
        <div className="reading-toolbar__anchor">
          <ToolbarButton
            icon="folder"
            label={translate('Move')}
            showLabel
            active={props.moveOpen}
            expanded={props.moveOpen}
            onClick={props.onToggleMove}
          />
          {props.moveOpen ? (
            <MoveMenu
              folders={props.folders}
              currentFolder={props.folder}
              onMove={(target) => {
                props.onCloseMove();
                props.onMove(uid, target);
              }}
              onClose={props.onCloseMove}
            />
          ) : null}
        </div>
        {props.spamFolder ? (
          <ToolbarButton icon="inbox" label={translate('Not spam')} showLabel onClick={() => props.onNotSpam(uid)} />
        ) : (
          <ToolbarButton
            icon="exclamation-triangle"
            label={translate('Report spam')}
            showLabel
            onClick={() => props.onMarkSpam(uid)}
          />
        )}
        <div className="reading-toolbar__anchor">
          <ToolbarButton
            icon="ellipsis-vertical"
            label={translate('More')}
            showLabel
            active={props.moreOpen}
            expanded={props.moreOpen}
            onClick={props.onToggleMore}
          />
          {props.moreOpen ? (
            <>
              <div className="scrim" aria-hidden="true" onClick={props.onCloseMore} />
              <div className="popover popover--reading-more" role="menu" aria-label={translate('More')}>
                <button
                  type="button"
                  role="menuitem"
                  className="popover__item"
                  onClick={choose(() => props.onMarkRead(uid, !props.isRead))}
                >
                  <Icon name={props.isRead ? 'envelope' : 'envelope-open'} />
                  <span className="popover__label">
                    {props.isRead ? translate('Mark as unread') : translate('Mark as read')}
                  </span>
                </button>
                <button
                  type="button"
                  role="menuitem"
                  className="popover__item popover__item--danger"
                  disabled={!props.canBlock}
                  onClick={choose(props.onBlockSender)}
                >
                  <Icon name="no-symbol" />
                  <span className="popover__label">{translate('Block sender')}</span>
                </button>
                <div className="popover__separator" role="separator" />
                <button type="button" role="menuitem" className="popover__item" onClick={choose(props.onPrint)}>
                  <Icon name="printer" />
                  <span className="popover__label">{translate('Print email')}</span>
                </button>
              </div>
            </>
          ) : null}
        </div>
      </div>
      <div className="reading-toolbar__group reading-toolbar__group--end">
        <span className="reading-toolbar__position" aria-live="polite">
          {props.position}
        </span>
        <ToolbarButton
          icon="chevron-left"
          label={translate('Previous')}
          disabled={!props.hasPrevious}
          onClick={() => props.onNavigate('prev')}
        />
        <ToolbarButton
          icon="chevron-right"
          label={translate('Next')}
          disabled={!props.hasNext}
          onClick={() => props.onNavigate('next')}
        />
      </div>
    </div>
  );
}
