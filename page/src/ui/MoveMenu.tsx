// The "move to folder" menu of the reading toolbar and the list's bulk bar: every folder of the tree
// except the current one and the virtual favourites, over a scrim that closes it.
import { useEffect, useMemo, useRef, type KeyboardEvent } from 'react';
import type { Folder } from '../../../types/dedi';
import { translate, useLocale } from '../core/locale';
import { flattenFolders, folderDisplayName, folderIcon, isFavorites } from '../mail/folders';
import { Icon } from './Icon';

export interface MoveMenuProps {
  folders: readonly Folder[];
  currentFolder: string;
  onMove: (folderName: string) => void;
  onClose: () => void;
  // Only names the popover's style: placed under the reading toolbar or the bulk bar.
  variant?: 'move' | 'bulk';
}

export function moveTargets(folders: readonly Folder[], currentFolder: string): Folder[] {
  return flattenFolders(folders).filter((folder) => folder.name !== currentFolder && !isFavorites(folder));
}

export function MoveMenu({ folders, currentFolder, onMove, onClose, variant = 'move' }: MoveMenuProps) {
  useLocale();
  const targets = useMemo(() => moveTargets(folders, currentFolder), [folders, currentFolder]);
  const menuRef = useRef<HTMLDivElement>(null);

  // Keyboard users land in the menu and leave it with Escape.
  useEffect(() => {
    menuRef.current?.querySelector<HTMLElement>('[role="menuitem"]')?.focus();
  }, []);

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'Escape') {
      event.stopPropagation();
      onClose();
      return;
    }
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
    const items = [...(menuRef.current?.querySelectorAll<HTMLElement>('[role="menuitem"]') ?? [])];
    if (items.length === 0) return;
    event.preventDefault();
    const at = items.indexOf(document.activeElement as HTMLElement);
    const step = event.key === 'ArrowDown' ? 1 : -1;
    items[(at + step + items.length) % items.length]?.focus();
  };

  return (
    <>
      <div className="scrim" aria-hidden="true" onClick={onClose} />
      <div
        ref={menuRef}
        className={`popover popover--${variant} move-menu`}
        role="menu"
        aria-label={translate('Move to folder')}
        onKeyDown={onKeyDown}
      >
        {targets.length === 0 ? (
          <p className="popover__empty">{translate('No other folders')}</p>
        ) : (
          targets.map((folder) => (
            <button
              key={folder.name}
              type="button"
              role="menuitem"
              className="popover__item"
              onClick={() => onMove(folder.name)}
            >
              <Icon name={folderIcon(folder)} />
              <span className="popover__label">{folderDisplayName(folder)}</span>
            </button>
          ))
        )}
      </div>
    </>
  );
}
