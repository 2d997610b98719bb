import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { QuotaWarning } from './QuotaWarning';

const GB = 1024 ** 3;

function fill(): HTMLElement | null {
  return document.querySelector('.quota-warning__fill');
}

describe('QuotaWarning', () => {
  it.each([
    [69, null, null, null],
    [70, 'Storage is filling up', 'is-warning', '70%'],
    [89.6, 'Storage is filling up', 'is-warning', '89.6%'],
    [90, 'Storage almost full', 'is-critical', '90%'],
    [120, 'Storage almost full', 'is-critical', '100%'],
  ])('at %s%% shows %s', (pct, title, level, width) => {
    render(<QuotaWarning quota={{ limitBytes: GB, usedPercent: pct }} onOpenCleanup={() => {}} />);
    if (title === null) {
      expect(document.querySelector('.quota-warning')).toBeNull();
      return;
    }
    expect(screen.getByRole('heading', { name: title })).toBeTruthy();
    expect(fill()!.classList.contains(level!)).toBe(true);
    expect(fill()!.style.width).toBe(width);
    expect(screen.getByText(/of your storage is used/).textContent).toContain(
      `${Math.round(pct)}% of your storage is used. New mail may stop arriving once it is full.`,
    );
  });

  it.each([
    ['no limit', { limitBytes: null, usedPercent: 95 }],
    ['no percentage', { limitBytes: GB } as unknown as { limitBytes: number; usedPercent: number }],
    ['no quota', null],
  ])('stays away with %s', (_case, quota) => {
    render(<QuotaWarning quota={quota} onOpenCleanup={() => {}} />);
    expect(document.querySelector('.quota-warning')).toBeNull();
  });

  it('opens the free-up-space dialog from More', () => {
    const onOpenCleanup = vi.fn();
    render(<QuotaWarning quota={{ limitBytes: GB, usedPercent: 75 }} onOpenCleanup={onOpenCleanup} />);
    fireEvent.click(screen.getByRole('button', { name: 'More' }));
    expect(onOpenCleanup).toHaveBeenCalledTimes(1);
  });
});
