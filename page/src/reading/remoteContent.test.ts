import { describe, expect, it } from 'vitest';
import { storeSession } from '../session/accounts';
import {
  forgetAccountSenders,
  forgetAllTrustedSenders,
  forgetTrustedSender,
  LOAD_REMOTE_IMAGES_KEY,
  loadRemoteImages,
  remoteContentAllowed,
  resetRemoteContentForTests,
  setLoadRemoteImages,
  subscribeRemoteContent,
  TRUSTED_SENDERS_KEY,
  trustedSenders,
  trustSender,
} from './remoteContent';

// As a new start of the page would find the choices.
function restart(): void {
  resetRemoteContentForTests();
}

describe('remote content choices', () => {
  it('holds remote content back on a fresh installation, for everyone', () => {
    expect(loadRemoteImages()).toBe(false);
    expect(remoteContentAllowed()).toBe(false);
    expect(remoteContentAllowed({ sender: 'grace@navy.test' })).toBe(false);
  });

  it('lets it load for mail the user wrote, for the open message shown once, and with the switch', () => {
    expect(remoteContentAllowed({ sender: 'grace@navy.test', ownMail: true })).toBe(true);
    expect(remoteContentAllowed({ sender: 'grace@navy.test', shownOnce: true })).toBe(true);
    setLoadRemoteImages(true);
    expect(remoteContentAllowed({ sender: 'grace@navy.test' })).toBe(true);
    restart();
    expect(localStorage.getItem(LOAD_REMOTE_IMAGES_KEY)).toBe('1');
    expect(loadRemoteImages()).toBe(true);
    setLoadRemoteImages(false);
    restart();
    expect(loadRemoteImages()).toBe(false);
  });

  it('keeps the senders whose images always show per account, and forgets them one by one or with the account', () => {
    storeSession('t1', { accountId: 'acc-1', email: 'ada@corvane.test' });
    trustSender(' Grace@Navy.test ');
    trustSender('grace@navy.test');
    trustSender('news@shop.example', 'acc-2');
    expect(trustedSenders()).toEqual(['grace@navy.test']);
    expect(remoteContentAllowed({ sender: 'GRACE@navy.test' })).toBe(true);
    expect(remoteContentAllowed({ sender: 'grace@navy.test', accountId: 'acc-2' })).toBe(false);
    expect(remoteContentAllowed({ sender: 'news@shop.example', accountId: 'acc-2' })).toBe(true);

    restart();
    expect(trustedSenders('acc-1')).toEqual(['grace@navy.test']);
    expect(trustedSenders('acc-2')).toEqual(['news@shop.example']);

    forgetTrustedSender('grace@navy.test');
    expect(trustedSenders()).toEqual([]);
    forgetAccountSenders('acc-2');
    restart();
    expect(trustedSenders('acc-2')).toEqual([]);
    expect(localStorage.getItem(TRUSTED_SENDERS_KEY)).toBeNull();
  });

  it('trusts no one without an account or an address, and reads a damaged store as empty', () => {
    trustSender('grace@navy.test');
    trustSender('', 'acc-1');
    expect(localStorage.getItem(TRUSTED_SENDERS_KEY)).toBeNull();
    localStorage.setItem(TRUSTED_SENDERS_KEY, '{"acc-1":"grace@navy.test","acc-2":[1,"news@shop.example"]}');
    restart();
    expect(trustedSenders('acc-1')).toEqual([]);
    expect(trustedSenders('acc-2')).toEqual(['news@shop.example']);
    localStorage.setItem(TRUSTED_SENDERS_KEY, 'not json');
    restart();
    expect(trustedSenders('acc-2')).toEqual([]);
  });

  it('tells its listeners about every change', () => {
    let heard = 0;
    const stop = subscribeRemoteContent(() => heard++);
    setLoadRemoteImages(true);
    trustSender('grace@navy.test', 'acc-1');
    forgetAllTrustedSenders();
    stop();
    setLoadRemoteImages(false);
    expect(heard).toBe(3);
  });
});
