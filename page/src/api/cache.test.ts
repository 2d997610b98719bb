import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Label, Message, Signature } from '../../../types/dedi';
import { ADA, GRACE, fixture, signedIn } from '../testing/session';
import { activateAccount } from '../session/accounts';
import {
  MAX_RECORD_CHARS,
  bodyKey,
  cachedFolders,
  clearAccountCache,
  clearAllDediCaches,
  emptyRecord,
  flushDediCaches,
  hydratePersistentCache,
  invalidateCachedList,
  invalidateCachedLists,
  listKey,
  normalizeUser,
  peekCachedMessage,
  peekComposeSignature,
  peekRecord,
  positiveId,
  removeLabel,
  resetCacheForTests,
  saveFolders,
  saveLabels,
  saveList,
  saveMessageBody,
  savePreferences,
  saveProfileSignature,
  saveQuota,
  saveSignatureDefaults,
  saveSignatures,
  saveUser,
  signatureGeneration,
  storageKeyFor,
  trimRecord,
  upsertSignature,
  type DediCacheRecord,
} from './cache';

const message = fixture<Message>('message.json');
const page = fixture<{ messages: unknown[] }>('list-page.json');

function stored(account: string): DediCacheRecord | null {
  const text = window.localStorage.getItem(storageKeyFor(account));
  return text === null ? null : (JSON.parse(text) as DediCacheRecord);
}

afterEach(() => {
  vi.useRealTimers();
  delete (window as { requestIdleCallback?: unknown }).requestIdleCallback;
});

describe('limits', () => {
  it('with 41 opened messages the one saved earliest is gone', async () => {
    await signedIn(ADA);
    vi.useFakeTimers();
    for (let uid = 1; uid <= 41; uid++) {
      vi.setSystemTime(1_000 + uid);
      saveMessageBody('INBOX', uid, { ...message, uid });
    }
    const bodies = Object.keys(peekRecord()?.bodies ?? {});
    expect(bodies).toHaveLength(40);
    expect(bodies).not.toContain(bodyKey('INBOX', 1));
    expect(peekCachedMessage(41, 'INBOX')?.uid).toBe(41);
  });

  it('saving a body again makes it the newest, even within the same millisecond', async () => {
    await signedIn(ADA);
    vi.useFakeTimers();
    vi.setSystemTime(5_000);
    for (let uid = 1; uid <= 40; uid++) saveMessageBody('INBOX', uid, { ...message, uid });
    saveMessageBody('INBOX', 1, { ...message, uid: 1 });
    saveMessageBody('INBOX', 99, { ...message, uid: 99 });
    expect(peekCachedMessage(1, 'INBOX')).not.toBeNull();
    expect(peekCachedMessage(2, 'INBOX')).toBeNull();
  });

  it('storing a 49th list page drops the page stored first, even if it was updated a moment ago', async () => {
    await signedIn(ADA);
    for (let i = 1; i <= 48; i++) saveList(`Folder ${i}`, 'all', page);
    saveList('Folder 1', 'all', { ...page, total: 999 });
    saveList('Folder 49', 'all', page);
    const keys = Object.keys(peekRecord()?.lists ?? {});
    expect(keys).toHaveLength(48);
    expect(keys[0]).toBe(listKey('Folder 2', 'all'));
    expect(keys).not.toContain(listKey('Folder 1', 'all'));
  });

  it.each([
    ['no folder', '', { messages: [] }],
    ['no messages list', 'INBOX', { total: 3 }],
    ['not a record', 'INBOX', 'page'],
  ])('a list page with %s is ignored', async (_what, folder, value) => {
    await signedIn(ADA);
    saveList(folder, 'all', value);
    expect(peekRecord()?.lists).toEqual({});
  });

  it("fills a list page's missing counts", async () => {
    await signedIn(ADA);
    saveList('Sent', '', { messages: [1, 2, 3] });
    expect(peekRecord()?.lists[listKey('Sent', 'all')]).toEqual({
      messages: [1, 2, 3],
      totalPages: 1,
      total: 3,
      unreadCount: 0,
    });
  });

  it.each([
    ['an error answer', { error: 'cannot read' }, 'INBOX', 5],
    ['no uid', message, 'INBOX', null],
    ['no folder', message, '', 5],
  ])('an opened message with %s is not stored', async (_what, value, folder, uid) => {
    await signedIn(ADA);
    saveMessageBody(folder, uid, value);
    expect(peekRecord()?.bodies).toEqual({});
  });
});

describe('trimming', () => {
  function bigRecord(): DediCacheRecord {
    const record: DediCacheRecord = {
      ...emptyRecord(),
      user: normalizeUser({ email: 'ada@corvane.test', photo: `data:image/png;base64,${'P'.repeat(300_000)}` }),
    };
    for (let i = 0; i < 12; i++) {
      record.lists[listKey(`F${i}`, 'all')] = {
        messages: ['x'.repeat(150_000)],
        totalPages: 1,
        total: 1,
        unreadCount: 0,
      };
    }
    for (let i = 0; i < 10; i++) {
      record.bodies[bodyKey('INBOX', i)] = { savedAt: 100 - i, message: { ...message, htmlBody: 'b'.repeat(100_000) } };
    }
    return record;
  }

  it('drops bodies first, oldest first, and stops once under the ceiling', () => {
    const record = bigRecord();
    const text = trimRecord(record);
    expect(text.length).toBeLessThanOrEqual(MAX_RECORD_CHARS);
    expect(Object.keys(record.lists)).toHaveLength(12);
    // savedAt falls with i, so the highest keys were saved first and went first.
    const kept = Object.keys(record.bodies);
    expect(kept.length).toBeGreaterThan(0);
    expect(kept).toContain(bodyKey('INBOX', 0));
    expect(kept).not.toContain(bodyKey('INBOX', 9));
    expect(record.user?.photo).not.toBe('');
  });

  it('trims lists only down to 8, in stored order, then drops the profile photo', () => {
    const record = bigRecord();
    for (const key of Object.keys(record.lists)) {
      const list = record.lists[key];
      if (list) list.messages = ['x'.repeat(400_000)];
    }
    const text = trimRecord(record);
    expect(Object.keys(record.bodies)).toHaveLength(0);
    expect(Object.keys(record.lists)).toEqual([4, 5, 6, 7, 8, 9, 10, 11].map((i) => listKey(`F${i}`, 'all')));
    expect(record.user?.photo).toBe('');
    expect(text.length).toBeGreaterThan(MAX_RECORD_CHARS);
  });
});

describe('storage writes', () => {
  it('coalesces changes into one write, 400 ms later without idle scheduling', async () => {
    await signedIn(ADA);
    vi.useFakeTimers();
    const setItem = vi.spyOn(Storage.prototype, 'setItem');
    saveFolders(fixture('folders.json'));
    saveQuota({ usedBytes: 1, limitBytes: 10, remainingBytes: 9, usedPercent: 10 });
    saveList('INBOX', 'all', page);
    vi.advanceTimersByTime(399);
    expect(stored('acc-ada')).toBeNull();
    vi.advanceTimersByTime(1);
    expect(setItem.mock.calls.filter(([key]) => key === storageKeyFor('acc-ada'))).toHaveLength(1);
    expect(stored('acc-ada')?.quota?.usedBytes).toBe(1);
    setItem.mockRestore();
  });

  it('writes on idle, at most 2 s later, where idle scheduling exists', async () => {
    await signedIn(ADA);
    const idle = vi.fn((_run: () => void, _options: { timeout: number }) => 7);
    Object.assign(window, { requestIdleCallback: idle, cancelIdleCallback: vi.fn() });
    saveQuota(null);
    saveQuota(null);
    expect(idle).toHaveBeenCalledTimes(1);
    expect(idle.mock.calls[0]?.[1]).toEqual({ timeout: 2000 });
    idle.mock.calls[0]?.[0]();
    expect(stored('acc-ada')).not.toBeNull();
  });

  it('writes at once when the page is hidden', async () => {
    await signedIn(ADA);
    const { installCacheLifecycle } = await import('./cache');
    installCacheLifecycle();
    saveQuota(null);
    Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
    Object.defineProperty(document, 'visibilityState', { value: 'visible', configurable: true });
    expect(stored('acc-ada')).not.toBeNull();
  });

  it('retries a full storage without bodies and keeps the record whole in memory either way', async () => {
    await signedIn(ADA);
    saveMessageBody('INBOX', 41, message);
    saveFolders(fixture('folders.json'));
    const original = Storage.prototype.setItem;
    let refusals = 1;
    Storage.prototype.setItem = function (key: string, value: string) {
      if (key.startsWith('velmora.desktop.mailcache') && refusals-- > 0)
        throw new DOMException('full', 'QuotaExceededError');
      original.call(this, key, value);
    };
    try {
      flushDediCaches();
    } finally {
      Storage.prototype.setItem = original;
    }
    expect(stored('acc-ada')?.bodies).toEqual({});
    expect(stored('acc-ada')?.folders).toHaveLength(3);
    expect(peekCachedMessage(41, 'INBOX')?.subject).toBe('Launch checklist');
  });

  it('survives a reload: a new page reads the record back', async () => {
    await signedIn(ADA);
    saveFolders(fixture('folders.json'));
    saveList('INBOX', 'all', page);
    saveMessageBody('INBOX', 41, message);
    flushDediCaches();
    resetCacheForTests();
    expect(cachedFolders()?.length).toBe(3);
    expect(peekCachedMessage(41, 'INBOX')?.uuid).toBe(message.uuid);
  });

  it('reads fields of the wrong kind as empty and a broken entry as an empty record', async () => {
    await signedIn(ADA);
    window.localStorage.setItem(
      storageKeyFor('acc-ada'),
      JSON.stringify({
        folders: 'x',
        labels: [{ id: 1 }],
        defaultInternalId: '7',
        defaultExternalId: -2,
        lists: [],
        updatedAt: 'y',
      }),
    );
    const record = peekRecord();
    expect(record?.folders).toEqual([]);
    expect(record?.labels).toEqual([{ id: 1 }]);
    expect(record?.defaultInternalId).toBe(7);
    expect(record?.defaultExternalId).toBeNull();
    expect(record?.lists).toEqual({});
    expect(record?.updatedAt).toBe(0);
    resetCacheForTests();
    window.localStorage.setItem(storageKeyFor('acc-ada'), '{not json');
    expect(peekRecord()?.folders).toEqual([]);
  });
});

describe('per-account records', () => {
  it('writes for a named account go to that account, never the active one', async () => {
    await signedIn(ADA, GRACE);
    saveFolders(fixture('folders.json'), 'acc-ada');
    expect(cachedFolders('acc-ada')).not.toBeNull();
    expect(cachedFolders()).toBeNull();
  });

  it('clears one account, or all, including entries this page never loaded', async () => {
    await signedIn(ADA, GRACE);
    window.localStorage.setItem(storageKeyFor('acc-elsewhere'), '{}');
    saveQuota(null, 'acc-ada');
    saveQuota(null, 'acc-grace');
    flushDediCaches();
    clearAccountCache('acc-ada');
    expect(stored('acc-ada')).toBeNull();
    expect(stored('acc-grace')).not.toBeNull();
    clearAllDediCaches();
    expect(stored('acc-grace')).toBeNull();
    expect(window.localStorage.getItem(storageKeyFor('acc-elsewhere'))).toBeNull();
  });

  it('does nothing without an active account', async () => {
    await signedIn();
    saveQuota(null);
    expect(peekRecord()).toBeNull();
    expect(hydratePersistentCache()).toBeNull();
    expect(peekComposeSignature({ external: false })).toBeNull();
  });

  it.each([
    ['an empty record', () => {}, false],
    ['only a quota', () => saveQuota({ usedBytes: 0, limitBytes: null, remainingBytes: null, usedPercent: 0 }), true],
    ['only a list page', () => saveList('INBOX', 'all', page), true],
  ])('hydrating %s', async (_what, fill, expected) => {
    await signedIn(ADA);
    fill();
    expect(hydratePersistentCache() !== null).toBe(expected);
  });
});

describe('lists and labels', () => {
  it("invalidates one folder's pages, or one page", async () => {
    await signedIn(ADA);
    saveList('INBOX', 'all', page);
    saveList('INBOX', 'unread', page);
    saveList('Sent', 'all', page);
    invalidateCachedList('INBOX', '');
    expect(Object.keys(peekRecord()?.lists ?? {})).toEqual([listKey('INBOX', 'unread'), listKey('Sent', 'all')]);
    invalidateCachedLists('INBOX');
    expect(Object.keys(peekRecord()?.lists ?? {})).toEqual([listKey('Sent', 'all')]);
  });

  function withLabelData(): void {
    saveLabels([
      { id: 3, name: 'Work', color: '#f00' },
      { id: 4, name: 'Home', color: '#0f0' },
    ] as Label[]);
    for (const id of [3, 4]) {
      saveList(`__label_${id}`, 'all', page);
      saveList(`__label_${id}`, 'unread', page);
      saveMessageBody(`__label_${id}`, 41, message);
    }
    saveMessageBody('__label_30', 41, message);
  }

  it.each([
    ['deleting a label', () => removeLabel(3)],
    ['refreshing labels with one missing', () => saveLabels([{ id: 4, name: 'Home', color: '#0f0' }] as Label[])],
  ])("%s drops that label's pages and bodies only", async (_what, act) => {
    await signedIn(ADA);
    withLabelData();
    act();
    const record = peekRecord();
    expect(Object.keys(record?.lists ?? {})).toEqual([listKey('__label_4', 'all'), listKey('__label_4', 'unread')]);
    expect(Object.keys(record?.bodies ?? {}).sort()).toEqual([bodyKey('__label_30', 41), bodyKey('__label_4', 41)]);
    expect(record?.labels.map((l) => l.id)).toEqual([4]);
  });
});

describe('user, preferences and signatures', () => {
  it('normalises any user record', () => {
    expect(normalizeUser('ada')).toBeNull();
    expect(
      normalizeUser({
        email: 'a@x',
        name: 5,
        warnExternalEmail: 'yes',
        defaultInternalSignatureId: '7',
        defaultExternalSignatureId: null,
        roles: 'admin',
        pageSize: 50,
      }),
    ).toEqual({
      email: 'a@x',
      name: '',
      signature: '',
      photo: '',
      recoveryEmail: '',
      impersonator: null,
      defaultInternalSignatureId: 7,
      pageSize: 50,
    });
  });

  it('saving a user replaces every known field and sets the profile signature', async () => {
    await signedIn(ADA);
    saveUser({ email: 'a@x', name: 'Ada', signature: '<p>A</p>', photo: 'p' });
    saveUser({ email: 'a@x' });
    expect(peekRecord()?.user?.name).toBe('');
    expect(peekRecord()?.profileSignature).toBe('');
  });

  it('copies the preference fields a record defines into the cached user', async () => {
    await signedIn(ADA);
    saveUser({ email: 'a@x', theme: 'light', pageSize: 25 });
    savePreferences({ theme: 'dark', warnExternalEmail: true });
    expect(peekRecord()?.user).toMatchObject({ theme: 'dark', warnExternalEmail: true, pageSize: 25 });
    expect(peekRecord()?.preferences).toEqual({ theme: 'dark', warnExternalEmail: true });
  });

  it.each([
    [7, 7],
    ['7', 7],
    [0, null],
    [-3, null],
    ['seven', null],
    ['', null],
    [null, null],
    [true, null],
  ])('a default id of %j reads as %j', (value, expected) => {
    expect(positiveId(value)).toBe(expected);
  });

  it('leaves a default id that is not given alone', async () => {
    await signedIn(ADA);
    saveSignatureDefaults(7, 8);
    saveSignatureDefaults(undefined, 0);
    expect(peekRecord()).toMatchObject({ defaultInternalId: 7, defaultExternalId: null });
  });

  const sig = (id: number, body: string, isDefault = false): Signature => ({ id, name: `S${id}`, body, isDefault });

  it.each([
    ['the internal default for a colleague', [sig(7, ' Seven '), sig(3, 'Three', true)], 7, 9, false, 'Seven'],
    ['the external default for another domain', [sig(7, 'Seven'), sig(9, 'Nine')], 7, 9, true, 'Nine'],
    [
      "the one marked default when the default's body is blank",
      [sig(7, '  '), sig(3, 'Three', true)],
      7,
      null,
      false,
      'Three',
    ],
    [
      'only the first marked one counts',
      [sig(3, ' ', true), sig(4, 'Four', true), sig(5, 'Five')],
      null,
      null,
      false,
      'Profile',
    ],
    ['the only signature without defaults', [sig(5, 'Five')], null, null, false, 'Five'],
    ['the profile signature without any', [], null, null, false, 'Profile'],
    ['a default id compared as a number', [sig(7, 'Seven')], '7', null, false, 'Seven'],
  ])('a new message gets %s', async (_what, signatures, internal, external, isExternal, expected) => {
    await signedIn(ADA);
    saveUser({ email: 'ada@corvane.test', signature: 'Profile' });
    saveSignatures(signatures);
    saveSignatureDefaults(internal, external);
    expect(peekComposeSignature({ external: isExternal })).toBe(expected);
  });

  it('a blank profile signature gives none', async () => {
    await signedIn(ADA);
    saveUser({ email: 'ada@corvane.test', signature: '  ' });
    expect(peekComposeSignature({ external: false })).toBeNull();
  });

  it('a new default signature clears the mark on the others and advances the generation', async () => {
    await signedIn(ADA);
    saveSignatures([sig(1, 'One', true), sig(2, 'Two')]);
    const before = signatureGeneration();
    upsertSignature(sig(2, 'Two!', true));
    expect(peekRecord()?.signatures).toEqual([sig(1, 'One', false), sig(2, 'Two!', true)]);
    expect(signatureGeneration()).toBe(before + 1);
    saveProfileSignature('P');
    expect(peekRecord()?.profileSignature).toBe('P');
  });

  it("switching accounts reads the other account's record", async () => {
    await signedIn(ADA, GRACE);
    saveQuota({ usedBytes: 5, limitBytes: null, remainingBytes: null, usedPercent: 0 });
    activateAccount('acc-ada');
    expect(peekRecord()?.quota).toBeNull();
  });
});
