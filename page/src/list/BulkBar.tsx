// The actions on the selected messages, shown in place of the filter tabs while a selection exists.
import { useRef, useState } from 'react';
import type { Folder } from '../../../types/dedi';
import { translate, useLocale } from '../core/locale';
import { usePopupFocus, useRovingFocus } from '../ui/focus';
import { Icon } from '../ui/Icon';
import { MoveMenu } from '../ui/MoveMenu';

export interface BulkBarProps {
  count: number;
  // Every selected message among the loaded rows is starred (and there is at least one).
  allFlagged: boolean;
  folders: readonly Folder[];
  currentFolder: string;
  onClear: () => void;
  onSelectAll: () => void;
  onMarkRead: () => void;
  onMarkUnread: () => void;
  onStar: (flag: boolean) => void;
  onMove: (folderName: string) => void;
  onSpam: () => void;
  onTrash: () => void;
  onDelete: () => void;
}

interface BulkButtonProps {
  label: string;
  icon: string;
  onClick: () => void;
  active?: boolean;
  danger?: boolean;
  expanded?: boolean;
}

export function BulkButton({ label, icon, onClick, active, danger, expanded }: BulkButtonProps) {
  const classes = ['bulk-btn'];
  if (active) classes.push('is-active');
  if (danger) classes.push('bulk-btn--danger');
  return (
    <button
      type="button"
      className={classes.join(' ')}
      aria-label={label}
      data-tooltip={label}
      aria-pressed={active === undefined ? undefined : active}
      aria-haspopup={expanded === undefined ? undefined : 'menu'}
      aria-expanded={expanded}
      onClick={onClick}
    >
      <Icon name={icon} />
    </button>
  );
}

function MoreMenu({
  onClose,
  onSelectAll,
  onDelete,
}: {
  onClose: () => void;
  onSelectAll: () => void;
  onDelete: () => void;
}) {
  const ref = useRef<HTMLDivElement>(null);
  // Keyboard users land in the menu, walk it with the arrows and leave it with Escape.
  usePopupFocus(ref, { onClose });
  return (
    <>
      <div className="scrim" aria-hidden="true" onClick={onClose} />
      <div ref={ref} className="popover popover--more" role="menu" aria-label={translate('More')}>
        <button type="button" role="menuitem" className="popover__item" onClick={onSelectAll}>
          {translate('Select all')}
        </button>
        <div className="popover__separator" role="separator" />
        <button type="button" role="menuitem" className="popover__item popover__item--danger" onClick={onDelete}>
          {translate('Delete permanently')}
        </button>
      </div>
    </>
  );
}

type OpenMenu = 'move' | 'more' | null;

export function BulkBar(props: BulkBarProps) {
  useLocale();
  const [menu, setMenu] = useState<OpenMenu>(null);
  const [bar, setBar] = useState<HTMLDivElement | null>(null);
  // One Tab stop for the bar; Left and Right move along it.
  useRovingFocus(bar, { items: '.bulk-btn', orientation: 'horizontal' });
  const toggle = (which: Exclude<OpenMenu, null>) => setMenu((open) => (open === which ? null : which));
  const choose = (action: () => void) => {
    setMenu(null);
    action();
  };

  return (
    <div className="bulk-bar" role="toolbar" aria-label={translate('Selected messages')} ref={setBar}>
      <button
        type="button"
        className="bulk-btn bulk-bar__clear"
        aria-label={translate('Clear selection')}
        data-tooltip={translate('Clear selection')}
        onClick={props.onClear}
      >
        <Icon name="x-mark" />
      </button>
      <span className="bulk-bar__count" aria-live="polite">
        {translate('{n} selected', { n: props.count })}
      </span>
      <div className="bulk-bar__actions">
        <BulkButton label={translate('Mark as read')} icon="envelope-open" onClick={props.onMarkRead} />
        <BulkButton label={translate('Mark as unread')} icon="envelope" onClick={props.onMarkUnread} />
        <BulkButton
          label={props.allFlagged ? translate('Unstar') : translate('Star')}
          icon={props.allFlagged ? 'star-solid' : 'star'}
          active={props.allFlagged}
          onClick={() => props.onStar(!props.allFlagged)}
        />
        <span className="bulk-bar__anchor">
          <BulkButton
            label={translate('Move to folder')}
            icon="folder"
            expanded={menu === 'move'}
            onClick={() => toggle('move')}
          />
          {menu === 'move' ? (
            <MoveMenu
              variant="bulk"
              folders={props.folders}
              currentFolder={props.currentFolder}
              onMove={(name) => choose(() => props.onMove(name))}
              onClose={() => setMenu(null)}
            />
          ) : null}
        </span>
        <BulkButton label={translate('Report spam')} icon="no-symbol" onClick={props.onSpam} />
        <BulkButton label={translate('Move to Trash')} icon="trash" danger onClick={props.onTrash} />
        <span className="bulk-bar__anchor">
          <BulkButton
            label={translate('More')}
            icon="ellipsis-vertical"
            expanded={menu === 'more'}
            onClick={() => toggle('more')}
          />
          {menu === 'more' ? (
            <MoreMenu
              onClose={() => setMenu(null)}
              onSelectAll={() => choose(props.onSelectAll)}
              onDelete={() => choose(props.onDelete)}
            />
          ) : null}
        </span>
      </div>
    </div>
  );
}
