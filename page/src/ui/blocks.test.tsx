import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { IconButton, SettingsCard, SettingsSwitch } from './blocks';

describe('settings blocks', () => {
  it('an icon button is named and tipped by its label', () => {
    const onClick = vi.fn();
    render(<IconButton icon="trash" label="Delete signature" danger onClick={onClick} />);
    const button = screen.getByRole('button', { name: 'Delete signature' });
    expect(button.getAttribute('data-tooltip')).toBe('Delete signature');
    expect(button.className).toBe('icon-btn icon-btn--danger');
    fireEvent.click(button);
    expect(onClick).toHaveBeenCalledTimes(1);
  });

  it('a switch reports the new state and is named by its title and description', () => {
    const onChange = vi.fn();
    render(<SettingsSwitch checked={false} onChange={onChange} title="Use as default" description="Added" />);
    const input = screen.getByRole('switch', { name: /^Use as default/ });
    expect(input.getAttribute('aria-describedby')).toBeTruthy();
    fireEvent.click(input);
    expect(onChange).toHaveBeenCalledWith(true);
  });

  it('a card has a foot only when it has a hint or actions', () => {
    const { container, rerender } = render(<SettingsCard title="Plain">body</SettingsCard>);
    expect(container.querySelector('.set-card__foot')).toBeNull();
    rerender(
      <SettingsCard title="With foot" flush hint="Safe to run at any time." actions={<button type="button">Go</button>}>
        body
      </SettingsCard>,
    );
    expect(container.querySelector('.set-card__hint')!.textContent).toBe('Safe to run at any time.');
    expect(container.querySelector('.set-card__body--flush')).not.toBeNull();
    expect(screen.getByRole('region', { name: 'With foot' })).toBeTruthy();
  });
});
