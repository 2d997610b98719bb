import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RestoreUnsentOffer, formatUnsentTime } from './RestoreUnsentOffer';
import {
  flushUnsent,
  peekUnsent,
  resetUnsentForTests,
  saveUnsent,
  unsentKey,
  type UnsentMessage,
} from '../outbox/unsent';

const NOW = new Date(2026, 11, 16, 18, 30).getTime();
const SAVED = new Date(2026, 11, 16, 14, 5).getTime();

function keep(account: string, subject = 'Plans', id = 'pane-1'): void {
  vi.setSystemTime(SAVED);
  saveUnsent(account, id, {
    mode: 'reply',
    to: 'ann@corvane.test',
    cc: '',
    bcc: '',
    subject,
    html: '<div>typed</div>',
    attachmentNames: ['a.pdf'],
    draftId: 4,
  });
  flushUnsent();
  vi.setSystemTime(NOW);
}

function offer(): HTMLElement | null {
  return document.querySelector('.unsent-offers > li.unsent-offer');
}

function offers(): string[] {
  return [...document.querySelectorAll('.unsent-offer__subject')].map((e) => e.textContent ?? '');
}

beforeEach(() => {
  resetUnsentForTests();
  window.localStorage.clear();
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(NOW);
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('the offer to restore an unsent message', () => {
  it('shows when something was left, with the time it was kept', () => {
    keep('acc-ada');
    render(<RestoreUnsentOffer account="acc-ada" composeOpen={false} onRestore={() => {}} />);
    expect(offer()?.querySelector('p')?.firstChild?.textContent).toMatch(
      /^You have an unsent message from 2:05\sPM\.$/,
    );
    expect(offers()).toEqual(['Plans']);
    expect(screen.getByRole('button', { name: 'Restore unsent message' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Discard' })).toBeTruthy();
  });

  it.each([
    ['nothing was left', 'acc-grace', false],
    ['compose is open', 'acc-ada', true],
    ['no account', null, false],
  ])('is not shown when %s', (_what, account, composeOpen) => {
    keep('acc-ada');
    render(<RestoreUnsentOffer account={account} composeOpen={composeOpen} onRestore={() => {}} />);
    expect(offer()).toBeNull();
  });

  it('restore hands the whole message over and hides; the copy stays until compose clears it', () => {
    keep('acc-ada');
    const onRestore = vi.fn<(u: UnsentMessage) => void>();
    render(<RestoreUnsentOffer account="acc-ada" composeOpen={false} onRestore={onRestore} />);
    fireEvent.click(screen.getByRole('button', { name: 'Restore unsent message' }));
    expect(onRestore).toHaveBeenCalledTimes(1);
    expect(onRestore.mock.calls[0]?.[0]).toMatchObject({
      mode: 'reply',
      to: 'ann@corvane.test',
      subject: 'Plans',
      html: '<div>typed</div>',
      attachmentNames: ['a.pdf'],
      draftId: 4,
      savedAt: SAVED,
    });
    expect(offer()).toBeNull();
    expect(peekUnsent('acc-ada', 'pane-1')).not.toBeNull();
  });

  it('offers every message left, each on its own; discarding one keeps the others', () => {
    keep('acc-ada', 'First', 'pane-1');
    keep('acc-ada', '', 'pane-2');
    render(<RestoreUnsentOffer account="acc-ada" composeOpen={false} onRestore={() => {}} />);
    expect(offers().sort()).toEqual(['(no subject)', 'First']);
    fireEvent.click(screen.getAllByRole('button', { name: 'Discard' })[offers().indexOf('First')]!);
    expect(offers()).toEqual(['(no subject)']);
    expect(peekUnsent('acc-ada', 'pane-1')).toBeNull();
    expect(peekUnsent('acc-ada', 'pane-2')).not.toBeNull();
  });

  it('discard forgets the message for good', () => {
    keep('acc-ada');
    const onRestore = vi.fn();
    const { rerender } = render(<RestoreUnsentOffer account="acc-ada" composeOpen={false} onRestore={onRestore} />);
    fireEvent.click(screen.getByRole('button', { name: 'Discard' }));
    expect(offer()).toBeNull();
    expect(window.localStorage.getItem(unsentKey('acc-ada'))).toBeNull();
    rerender(<RestoreUnsentOffer account="acc-ada" composeOpen={true} onRestore={onRestore} />);
    rerender(<RestoreUnsentOffer account="acc-ada" composeOpen={false} onRestore={onRestore} />);
    expect(offer()).toBeNull();
    expect(onRestore).not.toHaveBeenCalled();
  });

  it('follows the account and compose closing', () => {
    keep('acc-grace', 'Grace draft');
    const { rerender } = render(<RestoreUnsentOffer account="acc-ada" composeOpen={false} onRestore={() => {}} />);
    expect(offer()).toBeNull();
    rerender(<RestoreUnsentOffer account="acc-grace" composeOpen={false} onRestore={() => {}} />);
    expect(offer()).not.toBeNull();
    rerender(<RestoreUnsentOffer account="acc-ada" composeOpen={true} onRestore={() => {}} />);
    expect(offer()).toBeNull();
    // Compose closed without sending, saving or discarding: its copy is offered.
    act(() => keep('acc-ada', 'Left behind'));
    rerender(<RestoreUnsentOffer account="acc-ada" composeOpen={false} onRestore={() => {}} />);
    expect(offer()).not.toBeNull();
  });

  it('an unreadable stored copy offers nothing', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    window.localStorage.setItem(unsentKey('acc-ada'), '{broken');
    render(<RestoreUnsentOffer account="acc-ada" composeOpen={false} onRestore={() => {}} />);
    expect(offer()).toBeNull();
  });

  it.each([
    ['the same day: the time', new Date(2026, 11, 16, 9, 7).getTime(), /^9:07\sAM$/],
    ['earlier this year: day and time', new Date(2026, 2, 2, 14, 5).getTime(), /^Mar 2, 2:05\sPM$/],
    ['another year: with the year', new Date(2025, 11, 31, 23, 59).getTime(), /^Dec 31, 2025, 11:59\sPM$/],
  ])('time of the kept copy, %s', (_what, savedAt, expected) => {
    expect(formatUnsentTime(savedAt, 'en-US', NOW)).toMatch(expected);
  });
});
