// One folder of the sidebar with its subfolders, and one label. Selecting an item hands its key to
// the controller; the chevron only folds the subfolders away, without leaving the current folder.
import { useState, type CSSProperties } from 'react';
import type { Folder, Label } from '../../../types/dedi';
import { translate, useLocale } from '../core/locale';
import { folderDisplayName, folderIcon, labelKey } from '../core/folders';
import { Icon } from '../ui/Icon';

const INDENT_PX = 14;
const BASE_PX = 12;

// Set through the style object (the CSSOM), which the page's style policy allows where a style
// attribute in markup would not be.
export function folderIndent(depth: number): CSSProperties {
  return { paddingLeft: `${depth * INDENT_PX + BASE_PX}px` };
}

export interface FolderTreeItemProps {
  folder: Folder;
  depth?: number;
  currentFolder: string | null;
  onSelectFolder: (name: string) => void;
}

export function FolderTreeItem({ folder, depth = 0, currentFolder, onSelectFolder }: FolderTreeItemProps) {
  useLocale();
  const [collapsed, setCollapsed] = useState(false);
  const children = Array.isArray(folder.children) ? folder.children : [];
  const hasChildren = children.length > 0;
  const active = folder.name === currentFolder;
  const name = folderDisplayName(folder);
  const unread = typeof folder.unreadCount === 'number' && folder.unreadCount > 0 ? folder.unreadCount : 0;

  return (
    <li className="folder-tree__node">
      <div className="folder-tree__row">
        <button
          type="button"
          className={active ? 'folder-item is-active' : 'folder-item'}
          style={folderIndent(depth)}
          aria-current={active ? 'page' : undefined}
          title={name}
          onClick={() => onSelectFolder(folder.name)}
        >
          {/* Room for the chevron, which is a button of its own laid over this slot. */}
          {hasChildren ? <span className="folder-item__chevron-slot" aria-hidden="true" /> : null}
          <Icon name={folderIcon(folder)} className="folder-item__icon" />
          <span className="folder-item__name">{name}</span>
          {unread > 0 ? <span className="folder-badge">{unread}</span> : null}
        </button>
        {hasChildren ? (
          <button
            type="button"
            className={collapsed ? 'folder-item__chevron' : 'folder-item__chevron is-open'}
            style={{ left: `${depth * INDENT_PX + BASE_PX - 2}px` }}
            aria-expanded={!collapsed}
            // Left and Right on the folder fold it from the keyboard; the chevron is the pointer's.
            tabIndex={-1}
            data-folder={folder.name}
            aria-label={
              collapsed
                ? translate('Expand {folder}', { folder: name })
                : translate('Collapse {folder}', { folder: name })
            }
            onClick={() => setCollapsed((value) => !value)}
          >
            <Icon name="chevron-right" />
          </button>
        ) : null}
      </div>
      {hasChildren && !collapsed ? (
        <ul className="folder-tree">
          {children.map((child) => (
            <FolderTreeItem
              key={child.name}
              folder={child}
              depth={depth + 1}
              currentFolder={currentFolder}
              onSelectFolder={onSelectFolder}
            />
          ))}
        </ul>
      ) : null}
    </li>
  );
}

export interface LabelFolderItemProps {
  label: Label;
  currentFolder: string | null;
  onSelectFolder: (name: string) => void;
}

export function LabelFolderItem({ label, currentFolder, onSelectFolder }: LabelFolderItemProps) {
  const key = labelKey(label.id);
  const active = key === currentFolder;
  return (
    <li className="folder-tree__node">
      <button
        type="button"
        className={active ? 'folder-item folder-item--label is-active' : 'folder-item folder-item--label'}
        style={folderIndent(0)}
        aria-current={active ? 'page' : undefined}
        title={label.name}
        onClick={() => onSelectFolder(key)}
      >
        {/* backgroundColor, not a custom property: the CSSOM drops anything that is not a colour. */}
        <span className="label-dot" style={{ backgroundColor: label.color }} aria-hidden="true" />
        <span className="folder-item__name">{label.name}</span>
      </button>
    </li>
  );
}
