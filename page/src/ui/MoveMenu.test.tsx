import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { Folder } from '../../../types/dedi';
import { MoveMenu } from './MoveMenu';

function folder(name: string, role?: Folder['role'], children: Folder[] = []): Folder {
  const out: Folder = { name, displayName: name, messageCount: 0, unreadCount: 0, children };
  if (role) out.role = role;
  return out;
}

const tree: Folder[] = [
  folder('INBOX', 'inbox'),
  folder('__favorites', 'favorites'),
  folder('Projects', undefined, [folder('Projects/Launch', undefined, [folder('Projects/Launch/Docs')])]),
  folder('Junk', 'junk'),
  folder('Receipts'),
];

describe('MoveMenu', () => {
  it('lists the tree depth first without the current folder and favourites, and moves to the chosen one', () => {
    const onMove = vi.fn();
    render(<MoveMenu folders={tree} currentFolder="Receipts" onMove={onMove} onClose={() => {}} />);
    const items = screen.getAllByRole('menuitem');
    expect(items.map((item) => item.textContent)).toEqual([
      'Inbox',
      'Projects',
      'Projects/Launch',
      'Projects/Launch/Docs',
      'Junk',
    ]);
    expect(items[0]?.querySelector('.icon--inbox')).not.toBeNull();
    expect(items[1]?.querySelector('.icon--folder')).not.toBeNull();
    fireEvent.click(items[2] as HTMLElement);
    expect(onMove).toHaveBeenCalledWith('Projects/Launch');
  });

  it('says so when no other folder exists', () => {
    render(
      <MoveMenu
        folders={[folder('INBOX', 'inbox'), folder('__favorites')]}
        currentFolder="INBOX"
        onMove={() => {}}
        onClose={() => {}}
      />,
    );
    expect(screen.queryAllByRole('menuitem')).toHaveLength(0);
    expect(screen.getByText('No other folders')).toBeTruthy();
  });

  it('names its popover by variant and closes on the scrim or Escape', () => {
    const onClose = vi.fn();
    const { container } = render(
      <MoveMenu folders={tree} currentFolder="INBOX" onMove={() => {}} onClose={onClose} variant="bulk" />,
    );
    expect(container.querySelector('.popover.popover--bulk')).not.toBeNull();
    fireEvent.click(container.querySelector('.scrim') as HTMLElement);
    fireEvent.keyDown(screen.getByRole('menu'), { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
