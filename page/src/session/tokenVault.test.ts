import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeShell } from '../shell/fakeShell';
import { everythingStored } from '../testing/session';
import {
  CLEAR_TEXT_TOKENS_KEY,
  clearTokens,
  deleteToken,
  loadTokenVault,
  parseTokenMap,
  setToken,
  tokenFor,
  tokensSaved,
} from './tokenVault';

afterEach(() => vi.restoreAllMocks());

describe('the token map', () => {
  it.each([
    ['an object of texts', '{"a":"t1","b":"t2"}', { a: 't1', b: 't2' }],
    ['non-text and empty values are dropped', '{"a":5,"b":"","c":"t"}', { c: 't' }],
    ['a list reads as none', '["t"]', {}],
    ['text that is not JSON reads as none', 'tok', {}],
    ['nothing reads as none', null, {}],
  ])('%s', (_what, text, expected) => {
    expect(Object.fromEntries(parseTokenMap(text))).toEqual(expected);
  });
});

describe('the token vault', () => {
  it('reads the protected store at boot and writes every change back, whole', async () => {
    const shell = new FakeShell().install();
    shell.secrets.set('tokens', '{"a":"tok-a"}');
    await loadTokenVault();
    expect(tokenFor('a')).toBe('tok-a');

    setToken('b', 'tok-b');
    setToken('c', 'tok-c');
    deleteToken('a');
    await tokensSaved();
    expect(JSON.parse(shell.secrets.get('tokens') ?? '{}')).toEqual({ b: 'tok-b', c: 'tok-c' });
    // Changes made while one write was on its way cost one more write, not one each.
    expect(shell.commandCalls('secret_store_set').length).toBeLessThanOrEqual(2);

    clearTokens();
    await tokensSaved();
    expect(shell.secrets.has('tokens')).toBe(false);
    expect(everythingStored()).not.toContain('tok-');
  });

  it('moves clear-text tokens of an earlier installation into the store and deletes them', async () => {
    const shell = new FakeShell().install();
    shell.secrets.set('tokens', '{"a":"tok-a-protected"}');
    window.localStorage.setItem(CLEAR_TEXT_TOKENS_KEY, '{"a":"tok-a-old","b":"tok-b-old"}');
    await loadTokenVault();
    expect(tokenFor('a')).toBe('tok-a-protected');
    expect(tokenFor('b')).toBe('tok-b-old');
    expect(window.localStorage.getItem(CLEAR_TEXT_TOKENS_KEY)).toBeNull();
    expect(JSON.parse(shell.secrets.get('tokens') ?? '{}')).toEqual({ a: 'tok-a-protected', b: 'tok-b-old' });
  });

  it('keeps the clear-text key for the next start when the store refuses the write, and says so', async () => {
    const shell = new FakeShell().install();
    shell.secretSetFailure = 'could not write to the Secret Service: prompt dismissed';
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    window.localStorage.setItem(CLEAR_TEXT_TOKENS_KEY, '{"b":"tok-b-old"}');
    await loadTokenVault();
    expect(tokenFor('b')).toBe('tok-b-old');
    expect(window.localStorage.getItem(CLEAR_TEXT_TOKENS_KEY)).not.toBeNull();
    expect(log).toHaveBeenCalledWith(
      'velmora: could not save sign-in tokens to the protected store: could not write to the Secret Service: prompt dismissed',
    );
    await expect(tokensSaved()).rejects.toThrow('prompt dismissed');
    expect(log.mock.calls.flat().join('\n')).not.toContain('tok-b-old');
  });

  it('without a shell the tokens live in page memory only', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    await loadTokenVault();
    setToken('a', 'tok-a');
    await expect(tokensSaved()).rejects.toThrow('The command channel is not available');
    expect(tokenFor('a')).toBe('tok-a');
    expect(everythingStored()).not.toContain('tok-a');
    expect(log).toHaveBeenCalled();
  });
});
