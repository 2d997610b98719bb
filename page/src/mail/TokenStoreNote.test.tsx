import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { setLocale } from '../core/locale';
import { storeSession } from '../session/accounts';
import { loadTokenVault, resetTokenVaultForTests, tokensSaved } from '../session/tokenVault';
import { FakeShell } from '../shell/fakeShell';
import { ADA, GRACE, recordOf, settle, signedIn } from '../testing/session';
import { DesktopRoot } from '../root/DesktopRoot';

const NOTE = 'No system keyring is available, so this sign-in is kept only until you quit the app.';

function note(): Element | null {
  return document.querySelector('.desktop-root--dedi .token-store-note[role="status"]');
}

async function showRoot(): Promise<void> {
  render(<DesktopRoot />);
  await act(() => settle());
}

describe('the note that a sign-in will not survive a restart', () => {
  it.each([
    ['the system keyring keeps the tokens: no note', true, false],
    ['the tokens are only in memory: the note', false, true],
  ])('%s', async (_what, persistent, shown) => {
    const shell = new FakeShell();
    shell.secretsPersistent = persistent;
    shell.install();
    await loadTokenVault();
    storeSession(ADA.token, recordOf(ADA));
    await tokensSaved();
    await showRoot();
    expect(note() !== null).toBe(shown);
    if (shown) expect(note()?.textContent).toBe(NOTE);
  });

  it('appears when a write moves the tokens to memory, in the current language', async () => {
    await setLocale('ru');
    const shell = await signedIn(ADA);
    await showRoot();
    expect(note()).toBeNull();
    shell.secretsPersistent = false;
    await act(async () => {
      storeSession(GRACE.token, recordOf(GRACE));
      await tokensSaved();
      await settle();
    });
    expect(note()?.textContent).toBe(
      'Системная связка ключей недоступна, поэтому этот вход сохраняется только до выхода из приложения.',
    );
  });

  it('is not shown on the login screen', async () => {
    const shell = new FakeShell();
    shell.secretsPersistent = false;
    shell.install();
    await loadTokenVault();
    await showRoot();
    expect(document.querySelector('.desktop-root--login')).not.toBeNull();
    expect(document.querySelector('.token-store-note')).toBeNull();
  });

  it('stays away for the rest of the run once dismissed, also after a reload', async () => {
    const shell = new FakeShell();
    shell.secretsPersistent = false;
    shell.install();
    await loadTokenVault();
    storeSession(ADA.token, recordOf(ADA));
    await tokensSaved();
    await showRoot();
    expect(note()).not.toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(note()).toBeNull();

    // A reload of the page within the same run.
    cleanup();
    resetTokenVaultForTests();
    await loadTokenVault();
    await showRoot();
    expect(document.querySelector('.desktop-root--dedi')).not.toBeNull();
    expect(note()).toBeNull();
  });
});
