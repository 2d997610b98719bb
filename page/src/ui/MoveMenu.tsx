// The "move to folder" menu of the reading toolbar and the list's bulk bar: every folder of the tree
// except the current one and the virtual favourites, over a scrim that closes it.
import { useMemo, useRef } from 'react';
import type { Folder } from '../../../types/dedi';
import { translate, useLocale } from '../core/locale';
import { flattenFolders, folderDisplayName, folderIcon, isFavorites } from '../core/folders';
import { usePopupFocus } from './focus';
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

  // Keyboard users land in the menu, walk it with the arrows and leave it with Escape.
  usePopupFocus(menuRef, { onClose });

  return (
    <>
      <div className="scrim" aria-hidden="true" onClick={onClose} />
      <div
        ref={menuRef}
        className={`popover popover--${variant} move-menu`}
        role="menu"
        aria-label={translate('Move to folder')}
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
