import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Label, Signature } from '../../../types/dedi';
import { navigation } from '../core/navigation';
import { ADA, fixture, settle, signedIn } from '../testing/session';
import { api } from './api';
import { peekRecord, saveLabels, saveList, saveSignatures, saveUser } from './cache';

const listPage = fixture<{ messages: unknown[] }>('list-page.json');
const sig = (id: number, body: string, isDefault = false): Signature => ({ id, name: `S${id}`, body, isDefault });

beforeEach(() => {
  vi.clearAllMocks();
  vi.spyOn(navigation, 'load').mockImplementation(() => {});
});

afterEach(() => vi.restoreAllMocks());

describe('user, preferences and signatures', () => {
  it('caches the user, its signature and its default ids (missing = none)', async () => {
    const shell = await signedIn(ADA);
    saveSignatures([]);
    shell.route('GET', '/api/dedi/user', {
      body: { email: 'ada@corvane.test', name: 'Ada', signature: 'Sig', defaultInternalSignatureId: 7 },
    });
    await api.getUser();
    expect(peekRecord()).toMatchObject({ profileSignature: 'Sig', defaultInternalId: 7, defaultExternalId: null });
    expect(peekRecord()?.user?.name).toBe('Ada');
  });

  it('lays a profile update over the cached user and advances the signature generation', async () => {
    const shell = await signedIn(ADA);
    saveUser({ email: 'ada@corvane.test', name: 'Ada', signature: 'Old', photo: 'p' });
    shell.route('POST', '/api/dedi/user/profile', { body: { success: true } });
    await api.updateProfile({ signature: 'New' });
    expect(JSON.parse(shell.requests[0]?.body?.text ?? '{}')).toEqual({ signature: 'New' });
    expect(peekRecord()?.user).toMatchObject({ name: 'Ada', signature: 'New', photo: 'p' });
    expect(peekRecord()?.profileSignature).toBe('New');
  });

  it.each([
    ["the answer's value", { defaultExternalSignatureId: 4 }, { defaultExternalSignatureId: 9 }, 9],
    ['the sent value when the answer has none', { defaultExternalSignatureId: 4 }, {}, 4],
    ['none for a value that is not an id', { defaultExternalSignatureId: null }, {}, null],
  ])('a changed default signature caches %s', async (_what, changes, answer, expected) => {
    const shell = await signedIn(ADA);
    shell.route('POST', '/api/dedi/preferences', { body: answer });
    await api.updatePreferences(changes);
    expect(peekRecord()?.defaultExternalId).toBe(expected);
    expect(peekRecord()?.preferences).toMatchObject(changes);
  });

  it('two refreshes in a row make one pair of requests', async () => {
    const shell = await signedIn(ADA);
    shell.route('GET', '/api/dedi/signatures', { body: [sig(1, 'One')] });
    shell.route('GET', '/api/dedi/user', { body: { email: 'ada@corvane.test', signature: 'P' } });
    const [a, b] = await Promise.all([api.refreshSignatures(), api.refreshSignatures()]);
    expect(a).toEqual([sig(1, 'One')]);
    expect(b).toBe(a);
    expect(shell.requests.map((r) => r.path).sort()).toEqual(['/api/dedi/signatures', '/api/dedi/user']);
    expect(peekRecord()?.profileSignature).toBe('P');
  });

  it('a signature created while a refresh is in flight is still there afterwards', async () => {
    const shell = await signedIn(ADA);
    saveSignatures([sig(1, 'One')]);
    const release = shell.hold('GET', '/api/dedi/signatures', { body: [sig(1, 'One')] });
    shell.route('GET', '/api/dedi/user', { status: 500, body: { error: 'down' } });
    shell.route('POST', '/api/dedi/signatures', { body: sig(2, 'Two', true) });
    const refresh = api.refreshSignatures();
    await settle();
    await api.createSignature({ name: 'S2', body: 'Two', isDefault: true });
    release();
    expect(await refresh).toEqual([sig(1, 'One', false), sig(2, 'Two', true)]);
    expect(peekRecord()?.signatures).toEqual([sig(1, 'One', false), sig(2, 'Two', true)]);
  });

  it('a refresh answered with no list after saving a signature keeps the list, the new one with it', async () => {
    const shell = await signedIn(ADA);
    saveSignatures([sig(1, 'One')]);
    shell.route('POST', '/api/dedi/signatures', { body: sig(2, 'Two') });
    shell.route('GET', '/api/dedi/signatures', { body: { signatures: 'later' } });
    shell.route('GET', '/api/dedi/user', { body: { email: 'ada@corvane.test', signature: 'P' } });
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await api.createSignature({ name: 'Two', body: 'Two', isDefault: false });
    expect(await api.refreshSignatures()).toEqual([sig(1, 'One'), sig(2, 'Two')]);
    expect(peekRecord()?.signatures).toEqual([sig(1, 'One'), sig(2, 'Two')]);
    expect(peekRecord()?.profileSignature).toBe('P');
    expect(error).toHaveBeenCalledWith('velmora: the signatures answer is not a list; the cached signatures stay');
  });

  it('a failing user request counts as no user in a refresh', async () => {
    const shell = await signedIn(ADA);
    shell.route('GET', '/api/dedi/signatures', { body: { not: 'a list' } });
    shell.route('GET', '/api/dedi/user', { status: 500, body: { error: 'down' } });
    expect(await api.refreshSignatures()).toEqual([]);
  });

  it('refreshing labels drops the data of labels that are gone', async () => {
    const shell = await signedIn(ADA);
    saveLabels([{ id: 3, name: 'Work', color: '#f00' }] as Label[]);
    saveList('__label_3', 'all', listPage);
    shell.route('GET', '/api/dedi/labels', { body: [] });
    await api.getLabels();
    expect(peekRecord()?.lists).toEqual({});
  });
});
