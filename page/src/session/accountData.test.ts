// The stores that keep account data register their forgetting when they load; removing an account
// or signing out reaches them only through these registrations.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { outbox } from '../outbox/outbox';
import { flushUnsent, listUnsent, resetUnsentForTests, saveUnsent } from '../outbox/unsent';
import { resetRemoteContentForTests, trustSender, trustedSenders } from '../reading/remoteContent';
import { forgetAccountData, forgetAllAccountData } from './accountData';

function keepSomething(accountId: string): void {
  trustSender('news@shop.example', accountId);
  saveUnsent(accountId, 'pane-1', {
    mode: 'new',
    to: 'ann@corvane.test',
    cc: '',
    bcc: '',
    subject: 'Hello',
    html: '<div>typed</div>',
    attachmentNames: [],
    draftId: null,
  });
  flushUnsent();
}

function kept(accountId: string): [string[], number] {
  return [[...trustedSenders(accountId)], listUnsent(accountId).length];
}

beforeEach(() => {
  window.localStorage.clear();
  resetUnsentForTests();
  resetRemoteContentForTests();
});

afterEach(() => vi.restoreAllMocks());

describe('account data', () => {
  it("an account's removal forgets what every store kept for it, and only for it", () => {
    const forgetOutbox = vi.spyOn(outbox, 'forgetAccount').mockResolvedValue();
    keepSomething('acc-ada');
    keepSomething('acc-grace');
    forgetAccountData('acc-grace');
    expect([kept('acc-grace'), kept('acc-ada')]).toEqual([
      [[], 0],
      [['news@shop.example'], 1],
    ]);
    expect(forgetOutbox).toHaveBeenCalledWith('acc-grace');
  });

  it('signing out of everything forgets every account in every store', () => {
    const forgetOutbox = vi.spyOn(outbox, 'forgetAll').mockResolvedValue();
    keepSomething('acc-ada');
    keepSomething('acc-grace');
    forgetAllAccountData();
    expect([kept('acc-ada'), kept('acc-grace')]).toEqual([
      [[], 0],
      [[], 0],
    ]);
    expect(forgetOutbox).toHaveBeenCalled();
  });
});
