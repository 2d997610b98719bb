import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { Folder } from '../../../types/dedi';
import { FolderTreeItem, LabelFolderItem } from './FolderTreeItem';

function folder(name: string, extra: Partial<Folder> = {}): Folder {
  return { name, displayName: name, messageCount: 0, unreadCount: 0, children: [], ...extra };
}

const TREE = folder('Projects', {
  unreadCount: 100,
  children: [
    folder('Projects/Launch', {
      displayName: 'Launch',
      children: [folder('Projects/Launch/Press', { displayName: 'Press' })],
    }),
  ],
});

function item(name: string): HTMLElement {
  return screen.getByRole('button', { name: new RegExp(`^${name}`) });
}

function renderTree(currentFolder: string | null = null) {
  const onSelectFolder = vi.fn();
  render(
    <ul>
      <FolderTreeItem folder={TREE} currentFolder={currentFolder} onSelectFolder={onSelectFolder} />
    </ul>,
  );
  return onSelectFolder;
}

describe('FolderTreeItem', () => {
  it('indents 14px per level plus 12px and selects a folder by its name', () => {
    const onSelectFolder = renderTree('Projects/Launch');
    expect(item('Projects').style.paddingLeft).toBe('12px');
    expect(item('Launch').style.paddingLeft).toBe('26px');
    expect(item('Press').style.paddingLeft).toBe('40px');
    expect(item('Launch').classList.contains('is-active')).toBe(true);
    expect(item('Projects').classList.contains('is-active')).toBe(false);
    fireEvent.click(item('Press'));
    expect(onSelectFolder).toHaveBeenCalledWith('Projects/Launch/Press');
  });

  it('folds the subfolders away and back with the chevron, without selecting the folder', () => {
    const onSelectFolder = renderTree();
    const chevron = screen.getByRole('button', { name: 'Collapse Projects' });
    expect(chevron.getAttribute('aria-expanded')).toBe('true');
    fireEvent.click(chevron);
    expect(screen.queryByRole('button', { name: /^Launch/ })).toBeNull();
    const expand = screen.getByRole('button', { name: 'Expand Projects' });
    expect(expand.getAttribute('aria-expanded')).toBe('false');
    fireEvent.click(expand);
    expect(item('Launch')).toBeTruthy();
    expect(onSelectFolder).not.toHaveBeenCalled();
  });

  it('shows the icon of the role and the whole unread count', () => {
    render(
      <ul>
        <FolderTreeItem folder={folder('Trash', { role: 'trash' })} currentFolder={null} onSelectFolder={() => {}} />
        <FolderTreeItem folder={TREE} currentFolder={null} onSelectFolder={() => {}} />
      </ul>,
    );
    expect(item('Trash').querySelector('.icon--trash')).not.toBeNull();
    expect(item('Trash').querySelector('.folder-badge')).toBeNull();
    expect(item('Projects').querySelector('.icon--folder')).not.toBeNull();
    expect(item('Projects').querySelector('.folder-badge')?.textContent).toBe('100');
  });
});

describe('LabelFolderItem', () => {
  it('selects the label view by its key and shows the label colour', () => {
    const onSelectFolder = vi.fn();
    const label = { id: 3, name: 'Receipts', color: '#ff0000' };
    const { rerender } = render(
      <ul>
        <LabelFolderItem label={label} currentFolder="Projects" onSelectFolder={onSelectFolder} />
      </ul>,
    );
    fireEvent.click(item('Receipts'));
    expect(onSelectFolder).toHaveBeenCalledWith('__label_3');
    expect(item('Receipts').classList.contains('is-active')).toBe(false);
    expect((item('Receipts').querySelector('.label-dot') as HTMLElement).style.backgroundColor).toBe('rgb(255, 0, 0)');
    rerender(
      <ul>
        <LabelFolderItem label={label} currentFolder="__label_3" onSelectFolder={onSelectFolder} />
      </ul>,
    );
    expect(item('Receipts').classList.contains('is-active')).toBe(true);
  });

  it('ignores a colour that is not one', () => {
    render(
      <ul>
        <LabelFolderItem
          label={{ id: 4, name: 'Odd', color: 'url(https://tracker.example/x.png)' }}
          currentFolder={null}
          onSelectFolder={() => {}}
        />
      </ul>,
    );
    expect((item('Odd').querySelector('.label-dot') as HTMLElement).style.backgroundColor).toBe('');
  });
});
