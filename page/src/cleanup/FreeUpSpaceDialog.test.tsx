import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { LargeMessage, Quota } from '../../../types/dedi';
import { FreeUpSpaceDialog, type FreeUpSpaceDialogProps, type FreeUpSpaceServices } from './FreeUpSpaceDialog';

const MB = 1024 * 1024;
const QUOTA: Quota = { usedBytes: 780 * MB, limitBytes: 1000 * MB, remainingBytes: 220 * MB, usedPercent: 78 };

function large(folder: string, uid: number, size: number, subject = `Message ${uid}`): LargeMessage {
  return {
    folder,
    uid,
    size,
    subject,
    from: 'Studio Lumen <share@lumen.test>',
    date: '2026-03-01T10:00:00Z',
    hasAttachments: true,
  };
}

const LIST = [
  large('Archive', 4, 3 * MB, 'Scans'),
  large('INBOX', 9, 2 * MB, 'Renders'),
  large('Archive', 5, 1 * MB, 'Recordings'),
  large('INBOX', 4, MB / 2, ''),
];

interface Harness {
  props: FreeUpSpaceDialogProps;
  services: FreeUpSpaceServices & {
    getLargeMessages: ReturnType<typeof vi.fn>;
    deleteMessages: ReturnType<typeof vi.fn>;
    log: ReturnType<typeof vi.fn>;
  };
  rerender: (changes: Partial<FreeUpSpaceDialogProps>) => void;
}

function setup(overrides: Partial<FreeUpSpaceDialogProps> = {}, answer: unknown = { messages: LIST }): Harness {
  const services = {
    getLargeMessages: vi.fn().mockResolvedValue(answer),
    deleteMessages: vi.fn().mockResolvedValue(null),
    log: vi.fn(),
  };
  const props: FreeUpSpaceDialogProps = {
    open: true,
    quota: QUOTA,
    onClose: vi.fn(),
    onDeleted: vi.fn(),
    services,
    ...overrides,
  };
  const view = render(<FreeUpSpaceDialog {...props} />);
  return {
    props,
    services,
    rerender: (changes) => view.rerender(<FreeUpSpaceDialog {...props} {...changes} />),
  };
}

const dialog = () => screen.getByRole('dialog', { name: 'Free up space' });
const row = (subject: string) => screen.getByRole('checkbox', { name: new RegExp(subject) });
const footDelete = () => document.querySelector<HTMLButtonElement>('.free-space__delete')!;
const stripDelete = () => document.querySelector<HTMLButtonElement>('.free-space__confirm-delete')!;

async function settle(): Promise<void> {
  await act(async () => {
    await Promise.resolve();
  });
}

describe('FreeUpSpaceDialog', () => {
  it('shows nothing while closed and asks for nothing', () => {
    const { services } = setup({ open: false });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(services.getLargeMessages).not.toHaveBeenCalled();
  });

  it('lists the largest messages: subject, clip, sender, folder, date and size', async () => {
    const { services } = setup();
    expect(screen.getByText('Looking for large messages…')).toBeTruthy();
    await settle();
    expect(services.getLargeMessages).toHaveBeenCalledWith(20);
    const rows = within(dialog()).getAllByRole('listitem');
    expect(rows).toHaveLength(4);
    expect(rows[0]!.textContent).toContain('Scans');
    expect(within(rows[0]!).getByRole('img', { name: 'Has attachments' })).toBeTruthy();
    expect(rows[0]!.querySelector('.free-space__meta')!.textContent).toBe(
      'Studio Lumen <share@lumen.test> · Archive · 3/1/26',
    );
    expect(rows[1]!.querySelector('.free-space__meta')!.textContent).toContain(' · Inbox · ');
    expect(rows[0]!.querySelector('.free-space__size')!.textContent).toBe('3.0 MB');
    expect(rows[3]!.textContent).toContain('(no subject)');
    expect(screen.getByText('Select the messages you no longer need.')).toBeTruthy();
    expect(footDelete().disabled).toBe(true);
  });

  it.each([
    ['an empty list', { messages: [] }],
    ['no list at all', null],
  ])('says so for %s', async (_case, answer) => {
    setup({}, answer);
    await settle();
    expect(
      screen.getByText('No unusually large messages found. Deleting older mail in bulk will help instead.'),
    ).toBeTruthy();
  });

  it('a failed read shows its text and an empty list, with one log line', async () => {
    const services = {
      getLargeMessages: vi.fn().mockRejectedValue(new Error('Request failed: HTTP 500')),
      deleteMessages: vi.fn(),
      log: vi.fn(),
    };
    render(<FreeUpSpaceDialog open quota={QUOTA} onClose={vi.fn()} onDeleted={vi.fn()} services={services} />);
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('Could not read the mailbox right now.');
    expect(screen.getByText(/No unusually large messages found/)).toBeTruthy();
    expect(services.log).toHaveBeenCalledTimes(1);
  });

  it.each([
    [1, '2%', null],
    [78, '78%', 'is-warning'],
    [95, '95%', 'is-critical'],
  ])('draws the meter at %s%% %s wide, %s', (pct, width, level) => {
    setup({ quota: { ...QUOTA, usedPercent: pct } });
    const fill = document.querySelector<HTMLElement>('.free-space__fill')!;
    expect(fill.style.width).toBe(width);
    expect(fill.classList.contains('is-warning')).toBe(level === 'is-warning');
    expect(fill.classList.contains('is-critical')).toBe(level === 'is-critical');
    expect(screen.getByText(`780 MB of 1000 MB used (${pct}%)`)).toBeTruthy();
  });

  it('has no meter for a mailbox without a limit', () => {
    setup({ quota: { usedBytes: 5, limitBytes: null, usedPercent: 0 } });
    expect(document.querySelector('.free-space__meter')).toBeNull();
  });

  it('deletes the chosen messages of two folders, one request per folder in the order they first appear', async () => {
    const { services, props } = setup();
    await settle();
    fireEvent.click(row('Recordings'));
    fireEvent.click(row('Renders'));
    expect(screen.getByText('2 selected · frees 3.0 MB')).toBeTruthy();
    fireEvent.click(footDelete());
    expect(
      screen.getByText(
        'Permanently delete 2 message(s) and free 3.0 MB? This cannot be undone — they do not go to Trash.',
      ),
    ).toBeTruthy();
    await act(async () => {
      fireEvent.click(stripDelete());
    });
    await settle();
    // Renders (Inbox) comes before Recordings (Archive) in the list, so the Inbox goes first although
    // Recordings was chosen first.
    expect(services.deleteMessages.mock.calls).toEqual([
      ['INBOX', [9]],
      ['Archive', [5]],
    ]);
    expect(props.onDeleted).toHaveBeenCalledTimes(1);
    expect(services.getLargeMessages).toHaveBeenCalledTimes(2);
    expect(document.querySelector('.free-space__confirm')).toBeNull();
    expect(screen.getByText('Select the messages you no longer need.')).toBeTruthy();
  });

  it('the strip can be cancelled without deleting', async () => {
    const { services } = setup();
    await settle();
    fireEvent.click(row('Scans'));
    fireEvent.click(footDelete());
    fireEvent.click(within(document.querySelector<HTMLElement>('.free-space__confirm')!).getByText('Cancel'));
    expect(document.querySelector('.free-space__confirm')).toBeNull();
    expect(services.deleteMessages).not.toHaveBeenCalled();
  });

  it('a failure in the second folder keeps the first deleted, shows its text and does not reload', async () => {
    const { services, props } = setup();
    await settle();
    services.deleteMessages.mockImplementation(async (folder: string) => {
      if (folder === 'INBOX') throw new Error('Request failed: HTTP 500');
    });
    fireEvent.click(row('Scans'));
    fireEvent.click(row('Renders'));
    fireEvent.click(footDelete());
    await act(async () => {
      fireEvent.click(stripDelete());
    });
    await settle();
    expect(services.deleteMessages.mock.calls.map((c) => c[0])).toEqual(['Archive', 'INBOX']);
    expect(screen.getByRole('alert').textContent).toBe('Could not delete those messages. Please try again.');
    expect(document.querySelector('.free-space__confirm')).toBeNull();
    expect(props.onDeleted).not.toHaveBeenCalled();
    expect(services.getLargeMessages).toHaveBeenCalledTimes(1);
    expect(services.log).toHaveBeenCalledTimes(1);
    // The list and the selection are as they were.
    expect((row('Scans') as HTMLInputElement).checked).toBe(true);
  });

  it('while deleting, Escape, the backdrop and the close buttons do not close it; afterwards they do', async () => {
    const { services, props } = setup();
    await settle();
    let finish: () => void = () => {};
    services.deleteMessages.mockImplementation(() => new Promise<void>((resolve) => (finish = resolve)));
    fireEvent.click(row('Scans'));
    fireEvent.click(footDelete());
    fireEvent.click(stripDelete());
    await settle();
    expect(dialog().getAttribute('aria-busy')).toBe('true');
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.click(screen.getByTestId('free-space-backdrop'));
    const closers = screen.getAllByRole('button', { name: 'Close' });
    expect(closers).toHaveLength(2);
    expect(closers.every((b) => b.hasAttribute('disabled'))).toBe(true);
    expect((row('Scans') as HTMLInputElement).disabled).toBe(true);
    expect(props.onClose).not.toHaveBeenCalled();
    await act(async () => finish());
    await settle();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(props.onClose).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByTestId('free-space-backdrop'));
    expect(props.onClose).toHaveBeenCalledTimes(2);
  });

  it('Escape reaches no other listener of the page', async () => {
    setup();
    const later = vi.fn();
    window.addEventListener('keydown', later);
    fireEvent.keyDown(window, { key: 'Escape' });
    window.removeEventListener('keydown', later);
    expect(later).not.toHaveBeenCalled();
  });

  it('closed in the middle of a deletion (its mailbox switched away), it sends nothing more', async () => {
    const { services, props, rerender } = setup();
    await settle();
    let finish: () => void = () => {};
    services.deleteMessages.mockImplementationOnce(() => new Promise<void>((resolve) => (finish = resolve)));
    fireEvent.click(row('Scans'));
    fireEvent.click(row('Renders'));
    fireEvent.click(footDelete());
    fireEvent.click(stripDelete());
    await settle();
    rerender({ open: false });
    await act(async () => finish());
    await settle();
    expect(services.deleteMessages.mock.calls.map((c) => c[0])).toEqual(['Archive']);
    expect(props.onDeleted).not.toHaveBeenCalled();
    expect(services.log).toHaveBeenCalledTimes(1);
  });

  it('each opening reads the list again and starts with nothing selected', async () => {
    const { services, rerender } = setup();
    await settle();
    fireEvent.click(row('Scans'));
    rerender({ open: false });
    rerender({ open: true });
    await settle();
    expect(services.getLargeMessages).toHaveBeenCalledTimes(2);
    expect((row('Scans') as HTMLInputElement).checked).toBe(false);
  });

  it('drops the answer of an earlier opening', async () => {
    let first: (value: { messages: LargeMessage[] }) => void = () => {};
    const { services, rerender } = setup();
    services.getLargeMessages.mockReset();
    services.getLargeMessages
      .mockImplementationOnce(() => new Promise((resolve) => (first = resolve)))
      .mockResolvedValueOnce({ messages: [large('Sent', 1, MB, 'Fresh')] });
    rerender({ open: false });
    rerender({ open: true });
    rerender({ open: false });
    rerender({ open: true });
    await settle();
    await act(async () => first({ messages: LIST }));
    expect(
      within(dialog())
        .getAllByRole('listitem')
        .map((li) => li.querySelector('.free-space__subject')!.textContent),
    ).toEqual(['Fresh']);
  });
});
