import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferred, FakeShell } from '../shell/fakeShell';
import { everythingStored } from '../testing/session';
import {
  CLEAR_TEXT_TOKENS_KEY,
  clearTokens,
  deleteToken,
  isTokenVaultReading,
  loadTokenVault,
  parseTokenMap,
  setToken,
  storedAtBoot,
  tokenFor,
  tokensSaved,
  tokenVaultSettled,
} from './tokenVault';

const LOCKED = 'could not read from the Secret Service: prompt dismissed';
const READ_FAILED = `velmora: could not read sign-in tokens from the protected store: ${LOCKED}`;

// A shell whose store holds `stored` while its first `failingReads` reads fail, as a locked keyring
// whose unlock prompt was dismissed.
function lockedStore(stored: Record<string, string>, failingReads: number): FakeShell {
  const shell = new FakeShell().install();
  shell.secrets.set('tokens', JSON.stringify(stored));
  let failures = failingReads;
  shell.onCommand('secret_store_get', (args) => {
    if (failures > 0) {
      failures -= 1;
      throw LOCKED;
    }
    return shell.secrets.get(String(args.name)) ?? null;
  });
  return shell;
}

// The page answers exactly the `expected` tokens for the ids the tests use.
function expectAnswers(expected: Record<string, string> | null): void {
  for (const id of ['a', 'b', 'c']) expect(tokenFor(id)).toBe(expected?.[id] ?? null);
}

function storedTokens(shell: FakeShell): Record<string, string> | null {
  const text = shell.secrets.get('tokens');
  return text === undefined ? null : (JSON.parse(text) as Record<string, string>);
}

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

  // The page renders before the boot read answers (a keyring may wait for its unlock prompt):
  // what the page changes meanwhile wins over what the read brings.
  describe('while the boot read is on its way', () => {
    function slowStore(stored: Record<string, string>) {
      const shell = new FakeShell().install();
      shell.secrets.set('tokens', JSON.stringify(stored));
      const release = deferred<void>();
      // The store answers in the order it was asked (the shell runs its commands one after
      // another); only the answer's arrival is held back.
      shell.onCommand('secret_store_get', async (args) => {
        const value = shell.secrets.get(String(args.name)) ?? null;
        await release.promise;
        return value;
      });
      return { shell, release: () => release.resolve() };
    }

    it.each([
      ['nothing changed: the stored tokens arrive', () => {}, { a: 'tok-a', c: 'tok-c' }, { a: 'tok-a', c: 'tok-c' }],
      [
        'a sign-in meanwhile keeps its new token',
        () => setToken('a', 'tok-a-new'),
        { a: 'tok-a-new', c: 'tok-c' },
        null,
      ],
      ['a removal meanwhile is not undone', () => deleteToken('a'), { c: 'tok-c' }, null],
      ['a sign-out of everything keeps nothing of the store', () => clearTokens(), null, null],
    ])('%s', async (_what, change, expected, storedUntouched) => {
      const { shell, release } = slowStore({ a: 'tok-a', c: 'tok-c' });
      const loading = loadTokenVault();
      expect(isTokenVaultReading()).toBe(true);
      let settled = false;
      const waiting = tokenVaultSettled().then(() => {
        settled = true;
      });
      change();
      await Promise.resolve();
      expect(settled).toBe(false);

      release();
      await loading;
      await waiting;
      expect(isTokenVaultReading()).toBe(false);
      await tokensSaved();
      expectAnswers(expected);
      expect(storedTokens(shell)).toEqual(storedUntouched ?? expected);
    });

    it('still tells a sign-out what the store held, so those sessions can be ended', async () => {
      const { release } = slowStore({ a: 'tok-a' });
      const loading = loadTokenVault();
      const held = storedAtBoot();
      clearTokens();
      release();
      await loading;
      expect(Object.fromEntries(await held)).toEqual({ a: 'tok-a' });
      expect(tokenFor('a')).toBeNull();
      // Once the read has ended there is nothing more to tell.
      expect((await storedAtBoot()).size).toBe(0);
    });
  });

  describe('after the boot read failed', () => {
    it.each([
      ['a new token joins the stored ones', () => setToken('b', 'tok-b'), { a: 'tok-a', b: 'tok-b', c: 'tok-c' }, 2],
      ["the page's own value wins", () => setToken('a', 'tok-a-new'), { a: 'tok-a-new', c: 'tok-c' }, 2],
      ['a deleted id the page never saw is not taken back', () => deleteToken('a'), { c: 'tok-c' }, 2],
      [
        'a token set and deleted again is not taken back',
        () => {
          setToken('a', 'tok-a-new');
          deleteToken('a');
        },
        { c: 'tok-c' },
        2,
      ],
      ['a clear empties the store without reading it again', () => clearTokens(), null, 1],
      [
        'a clear keeps nothing of the store',
        () => {
          clearTokens();
          setToken('b', 'tok-b');
        },
        { b: 'tok-b' },
        1,
      ],
    ])('%s', async (_what, change, expected, reads) => {
      const log = vi.spyOn(console, 'error').mockImplementation(() => {});
      const shell = lockedStore({ a: 'tok-a', c: 'tok-c' }, 1);
      await loadTokenVault();
      expect(tokenFor('a')).toBeNull();

      change();
      await tokensSaved();
      expect(storedTokens(shell)).toEqual(expected);
      expect(shell.commandCalls('secret_store_get')).toHaveLength(reads);
      // What was merged back is what the page now answers.
      expectAnswers(expected);
      expect(log.mock.calls).toEqual([[READ_FAILED]]);
    });

    it('writes nothing while the store cannot be read, fails with the read error, and tries again', async () => {
      const log = vi.spyOn(console, 'error').mockImplementation(() => {});
      const shell = lockedStore({ a: 'tok-a' }, 2);
      await loadTokenVault();

      setToken('b', 'tok-b');
      await expect(tokensSaved()).rejects.toThrow(LOCKED);
      expect(shell.commandCalls('secret_store_set')).toHaveLength(0);
      expect(storedTokens(shell)).toEqual({ a: 'tok-a' });
      expect(tokenFor('b')).toBe('tok-b');
      // One line for each failed read, none for a write that never happened.
      expect(log.mock.calls).toEqual([[READ_FAILED], [READ_FAILED]]);

      // The keyring is open now: the next change reads it and keeps what it holds.
      setToken('c', 'tok-c');
      await tokensSaved();
      expect(storedTokens(shell)).toEqual({ a: 'tok-a', b: 'tok-b', c: 'tok-c' });
      expect(tokenFor('a')).toBe('tok-a');

      // The failure is forgotten: later writes go straight to the store.
      deleteToken('a');
      await tokensSaved();
      expect(storedTokens(shell)).toEqual({ b: 'tok-b', c: 'tok-c' });
      expect(shell.commandCalls('secret_store_get')).toHaveLength(3);
      expect(log).toHaveBeenCalledTimes(2);
    });

    it.each([
      ['a clear', () => clearTokens(), null],
      ['a deletion', () => deleteToken('a'), { b: 'tok-b', c: 'tok-c' }],
      ['a new value', () => setToken('a', 'tok-a-new'), { a: 'tok-a-new', b: 'tok-b', c: 'tok-c' }],
    ])('%s made while the store is read again is not undone by the merge', async (_what, change, expected) => {
      vi.spyOn(console, 'error').mockImplementation(() => {});
      const shell = lockedStore({ a: 'tok-a', c: 'tok-c' }, 1);
      await loadTokenVault();
      const reading = deferred<void>();
      const release = deferred<void>();
      shell.onCommand('secret_store_get', async (args) => {
        reading.resolve();
        await release.promise;
        return shell.secrets.get(String(args.name)) ?? null;
      });

      setToken('b', 'tok-b');
      await reading.promise;
      change();
      release.resolve();
      await tokensSaved();
      expect(storedTokens(shell)).toEqual(expected);
      expectAnswers(expected);
    });
  });
});
