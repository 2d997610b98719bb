import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { navigation } from '../core/navigation';
import { setThemePreference } from '../core/theme';
import { ADA, settle, signedIn } from '../testing/session';
import { installThemeMirror } from './api';

beforeEach(() => {
  vi.clearAllMocks();
  vi.spyOn(navigation, 'load').mockImplementation(() => {});
});

afterEach(() => vi.restoreAllMocks());

describe('the theme mirror', () => {
  it('mirrors the theme to the signed-in mailbox only', async () => {
    installThemeMirror();
    const shell = await signedIn();
    setThemePreference('dark');
    await settle();
    expect(shell.requests).toHaveLength(0);

    const signedInShell = await signedIn(ADA);
    signedInShell.route('POST', '/api/dedi/preferences', { body: { theme: 'light' } });
    setThemePreference('light');
    await settle();
    expect(signedInShell.requests.map((r) => r.body?.text)).toEqual(['{"theme":"light"}']);
  });
});
