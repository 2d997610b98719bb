import { act, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { setLocale } from '../core/locale';
import { removeAccount } from '../session/accounts';
import { ADA, signedIn } from '../testing/session';
import { DesktopRoot } from './DesktopRoot';

describe('DesktopRoot', () => {
  it('shows the login state without a signed-in account, translated', async () => {
    window.__APP_CONFIG__ = { locales: 'en,ka', projectName: 'Corvane' };
    await signedIn();
    const { container } = render(<DesktopRoot />);
    expect(container.querySelector('.desktop-root--login')).not.toBeNull();
    expect(screen.getByText('Corvane')).toBeTruthy();
    await act(() => setLocale('ka'));
    expect(screen.getByText('გასაგრძელებლად შედით სისტემაში.')).toBeTruthy();
  });

  it('shows the mail state while signed in and leaves it when the last session is lost', async () => {
    await signedIn(ADA);
    const { container } = render(<DesktopRoot />);
    expect(container.querySelector('.desktop-root--dedi')).not.toBeNull();
    act(() => {
      removeAccount('acc-ada');
      window.dispatchEvent(new Event('velmora:auth-lost'));
    });
    expect(container.querySelector('.desktop-root--login')).not.toBeNull();
  });
});
