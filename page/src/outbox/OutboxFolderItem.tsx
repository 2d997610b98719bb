// The Outbox line of the sidebar: shown while messages wait to be sent, with how many.
import { translate, useLocale } from '../core/locale';
import { Icon } from '../ui/Icon';
import { useOutbox } from './useOutbox';

export function OutboxFolderItem({ onOpen }: { onOpen: () => void }) {
  useLocale();
  const { entries } = useOutbox();
  if (entries.length === 0) return null;
  const refused = entries.some((e) => e.state === 'refused');
  return (
    <ul className="folder-tree">
      <li className="folder-tree__node">
        <div className="folder-tree__row">
          <button type="button" className="folder-item outbox-item" onClick={onOpen}>
            <Icon name={refused ? 'exclamation-triangle' : 'paper-airplane'} className="folder-item__icon" />
            <span className="folder-item__name">{translate('Outbox')}</span>
            <span className="folder-badge" data-testid="outbox-count">
              {entries.length}
            </span>
          </button>
        </div>
      </li>
    </ul>
  );
}
