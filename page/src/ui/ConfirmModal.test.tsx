import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { ConfirmModal, type ConfirmModalProps } from './ConfirmModal';

function show(props: Partial<ConfirmModalProps> = {}) {
  const onConfirm = vi.fn();
  const onCancel = vi.fn();
  const all: ConfirmModalProps = { open: true, title: 'Delete forever?', onConfirm, onCancel, ...props };
  const view = render(<ConfirmModal {...all} />);
  return {
    ...view,
    onConfirm,
    onCancel,
    rerenderWith: (next: Partial<ConfirmModalProps>) => view.rerender(<ConfirmModal {...all} {...next} />),
  };
}

describe('ConfirmModal', () => {
  it('renders nothing while closed', () => {
    show({ open: false });
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('is a modal dialog named by its title, with the default labels and the danger style', () => {
    show({ message: 'This cannot be undone.' });
    const dialog = screen.getByRole('dialog', { name: 'Delete forever?' });
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(dialog.classList.contains('confirm-modal')).toBe(true);
    expect(screen.getByText('This cannot be undone.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Cancel' })).toBeTruthy();
    const confirm = screen.getByRole('button', { name: 'Confirm' });
    expect(confirm.classList.contains('btn--danger')).toBe(true);
    expect(document.activeElement).toBe(confirm);
  });

  it('uses the given labels and the primary style for any other variant, and leaves out an empty message', () => {
    show({ confirmLabel: 'Log out', cancelLabel: 'Stay', variant: 'primary', message: '' });
    const confirm = screen.getByRole('button', { name: 'Log out' });
    expect(confirm.classList.contains('btn--primary')).toBe(true);
    expect(confirm.classList.contains('btn--danger')).toBe(false);
    expect(screen.getByRole('button', { name: 'Stay' })).toBeTruthy();
    expect(document.querySelector('.confirm-modal__message')).toBeNull();
  });

  it('confirms and cancels through its buttons, Escape and the backdrop', () => {
    const { onConfirm, onCancel } = show();
    fireEvent.click(screen.getByRole('button', { name: 'Confirm' }));
    expect(onConfirm).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    fireEvent.keyDown(document.body, { key: 'Escape' });
    fireEvent.click(screen.getByTestId('confirm-modal-backdrop'));
    expect(onCancel).toHaveBeenCalledTimes(3);
    // A click inside the panel is not a click on the backdrop.
    fireEvent.click(screen.getByText('Delete forever?'));
    expect(onCancel).toHaveBeenCalledTimes(3);
  });

  it('keeps Escape from the page’s own shortcuts while open', () => {
    const pageKeys = vi.fn();
    window.addEventListener('keydown', pageKeys);
    try {
      show();
      fireEvent.keyDown(document.body, { key: 'Escape' });
      expect(pageKeys).not.toHaveBeenCalled();
      fireEvent.keyDown(document.body, { key: 'j' });
      expect(pageKeys).toHaveBeenCalledTimes(1);
    } finally {
      window.removeEventListener('keydown', pageKeys);
    }
  });

  it('while busy cannot be cancelled or confirmed again, and shows a spinner on the confirm button', () => {
    const { onConfirm, onCancel } = show({ busy: true });
    const confirm = screen.getByRole('button', { name: 'Confirm' }) as HTMLButtonElement;
    const cancel = screen.getByRole('button', { name: 'Cancel' }) as HTMLButtonElement;
    expect(confirm.disabled).toBe(true);
    expect(cancel.disabled).toBe(true);
    expect(confirm.querySelector('.spinner')).not.toBeNull();
    fireEvent.keyDown(document.body, { key: 'Escape' });
    fireEvent.click(screen.getByTestId('confirm-modal-backdrop'));
    fireEvent.click(confirm);
    expect(onCancel).not.toHaveBeenCalled();
    expect(onConfirm).not.toHaveBeenCalled();
  });

  it('cancels with Escape again once the action has ended', () => {
    const { onCancel, rerenderWith } = show({ busy: true });
    fireEvent.keyDown(document.body, { key: 'Escape' });
    rerenderWith({ busy: false });
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(onCancel).toHaveBeenCalledTimes(1);
  });

  it('gives the focus back to where it was when it closes', () => {
    const outside = document.createElement('button');
    document.body.append(outside);
    outside.focus();
    const { rerenderWith } = show();
    expect(document.activeElement).not.toBe(outside);
    rerenderWith({ open: false });
    expect(document.activeElement).toBe(outside);
    outside.remove();
  });

  it('can give the first focus to Cancel, so that Enter answers no, and shows more content under the message', () => {
    show({
      initialFocus: 'cancel',
      message: 'Check it.',
      children: <p data-testid="extra">https://evil.example.net/</p>,
    });
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.getByRole('dialog').contains(screen.getByTestId('extra'))).toBe(true);
  });
});
