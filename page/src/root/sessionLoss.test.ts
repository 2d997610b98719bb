import { afterEach, describe, expect, it, vi } from 'vitest';
import { navigation } from '../core/navigation';
import { cachedFolders, saveFolders } from '../api/cache';
import { ADA, GRACE, fixture, signedIn } from '../testing/session';
import { activeAccountId, listAccounts } from '../session/accounts';
import { sessionLostInBackground } from './sessionLoss';

afterEach(() => vi.restoreAllMocks());

describe('a session lost in the background', () => {
  it.each([
    ['the active account of two: the page loads /inbox with the other', 'acc-grace', ['/inbox'], 0, 'acc-ada'],
    ['the other account: nothing moves', 'acc-ada', [], 0, 'acc-grace'],
  ])('%s', async (_what, lost, expectedLoads, expectedAuthLost, active) => {
    await signedIn(ADA, GRACE);
    saveFolders(fixture('folders.json'), lost);
    const loads: string[] = [];
    vi.spyOn(navigation, 'load').mockImplementation((path) => loads.push(path));
    let authLost = 0;
    const onLost = () => (authLost += 1);
    window.addEventListener('velmora:auth-lost', onLost);
    sessionLostInBackground(lost);
    window.removeEventListener('velmora:auth-lost', onLost);
    expect(loads).toEqual(expectedLoads);
    expect(authLost).toBe(expectedAuthLost);
    expect(activeAccountId()).toBe(active);
    expect(listAccounts().map((a) => a.accountId)).not.toContain(lost);
    expect(cachedFolders(lost)).not.toBeNull();
  });

  it('the last account: auth-lost, no reload', async () => {
    await signedIn(ADA);
    const load = vi.spyOn(navigation, 'load').mockImplementation(() => {});
    let authLost = 0;
    const onLost = () => (authLost += 1);
    window.addEventListener('velmora:auth-lost', onLost);
    sessionLostInBackground('acc-ada');
    sessionLostInBackground('');
    window.removeEventListener('velmora:auth-lost', onLost);
    expect(authLost).toBe(1);
    expect(load).not.toHaveBeenCalled();
  });
});
