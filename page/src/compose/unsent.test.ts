import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  MAX_UNSENT_ATTACHMENT_NAMES,
  MAX_UNSENT_HTML_CHARS,
  clearAccountUnsent,
  clearAllUnsent,
  clearUnsent,
  flushUnsent,
  peekUnsent,
  resetUnsentForTests,
  saveUnsent,
  unsentKey,
  type UnsentState,
} from './unsent';

function state(overrides: Partial<UnsentState> = {}): UnsentState {
  return {
    mode: 'new',
    to: 'ann@corvane.test',
    cc: '',
    bcc: '',
    subject: 'Hello',
    html: '<div>typed</div>',
    attachmentNames: [],
    draftId: null,
    ...overrides,
  };
}

function stored(account: string): Record<string, unknown> | null {
  const raw = window.localStorage.getItem(unsentKey(account));
  return raw === null ? null : (JSON.parse(raw) as Record<string, unknown>);
}

beforeEach(() => {
  resetUnsentForTests();
  vi.useFakeTimers();
  vi.setSystemTime(1_000_000);
});

afterEach(() => {
  resetUnsentForTests();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('throttled writes', () => {
  it('writes at once, then at most once per 2 s, and the last state always lands', () => {
    const setItem = vi.spyOn(Storage.prototype, 'setItem');
    saveUnsent('acc-ada', state({ subject: 'one' }));
    expect(stored('acc-ada')?.subject).toBe('one');
    expect(stored('acc-ada')?.savedAt).toBe(1_000_000);
    vi.advanceTimersByTime(500);
    saveUnsent('acc-ada', state({ subject: 'two' }));
    vi.advanceTimersByTime(500);
    saveUnsent('acc-ada', state({ subject: 'three' }));
    expect(stored('acc-ada')?.subject).toBe('one');
    expect(setItem).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(999);
    expect(stored('acc-ada')?.subject).toBe('one');
    vi.advanceTimersByTime(1);
    expect(stored('acc-ada')?.subject).toBe('three');
    expect(stored('acc-ada')?.savedAt).toBe(1_002_000);
    expect(setItem).toHaveBeenCalledTimes(2);
    // Right after the trailing write, the next change waits again.
    saveUnsent('acc-ada', state({ subject: 'four' }));
    expect(setItem).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(2_000);
    expect(stored('acc-ada')?.subject).toBe('four');
  });

  it('accounts are throttled apart', () => {
    saveUnsent('acc-ada', state({ subject: 'ada' }));
    saveUnsent('acc-grace', state({ subject: 'grace' }));
    expect(stored('acc-ada')?.subject).toBe('ada');
    expect(stored('acc-grace')?.subject).toBe('grace');
  });

  it.each([
    ['flushUnsent', () => flushUnsent()],
    ['the page being hidden', () => window.dispatchEvent(new Event('pagehide'))],
    ['the page being left', () => window.dispatchEvent(new Event('beforeunload'))],
  ])('a waiting state is written by %s', (_what, trigger) => {
    saveUnsent('acc-ada', state({ subject: 'first' }));
    saveUnsent('acc-ada', state({ subject: 'waiting' }));
    trigger();
    expect(stored('acc-ada')?.subject).toBe('waiting');
    // Nothing is left to write later.
    const setItem = vi.spyOn(Storage.prototype, 'setItem');
    vi.advanceTimersByTime(5_000);
    expect(setItem).not.toHaveBeenCalled();
  });

  it('peeking sees the state still waiting in the throttle', () => {
    saveUnsent('acc-ada', state({ subject: 'first' }));
    saveUnsent('acc-ada', state({ subject: 'waiting' }));
    expect(peekUnsent('acc-ada')?.subject).toBe('waiting');
  });
});

describe('clearing', () => {
  it('a cleared message cannot come back through a waiting write', () => {
    saveUnsent('acc-ada', state({ subject: 'first' }));
    saveUnsent('acc-ada', state({ subject: 'waiting' }));
    clearUnsent('acc-ada');
    expect(peekUnsent('acc-ada')).toBeNull();
    vi.advanceTimersByTime(5_000);
    flushUnsent();
    window.dispatchEvent(new Event('pagehide'));
    expect(stored('acc-ada')).toBeNull();
  });

  it('clears one account only', () => {
    saveUnsent('acc-ada', state());
    saveUnsent('acc-grace', state());
    clearAccountUnsent('acc-ada');
    expect(peekUnsent('acc-ada')).toBeNull();
    expect(peekUnsent('acc-grace')).not.toBeNull();
  });

  it('signing out of everything clears every account, also ones this page never wrote for', () => {
    window.localStorage.setItem(unsentKey('acc-old'), JSON.stringify(state()));
    window.localStorage.setItem('velmora.desktop.other', 'kept');
    saveUnsent('acc-ada', state({ subject: 'first' }));
    saveUnsent('acc-ada', state({ subject: 'waiting' }));
    clearAllUnsent();
    vi.advanceTimersByTime(5_000);
    expect(peekUnsent('acc-ada')).toBeNull();
    expect(peekUnsent('acc-old')).toBeNull();
    expect(window.localStorage.getItem('velmora.desktop.other')).toBe('kept');
  });
});

describe('what is kept', () => {
  it('round-trips a reply with its original', () => {
    saveUnsent(
      'acc-ada',
      state({
        mode: 'reply',
        cc: 'c@x.test',
        bcc: 'b@x.test',
        attachmentNames: ['a.pdf', 'a.pdf'],
        draftId: 12,
        original: { uid: 42, folder: 'INBOX', messageId: '<m@x>', subject: 'Plans' },
      }),
    );
    expect(peekUnsent('acc-ada')).toEqual({
      mode: 'reply',
      to: 'ann@corvane.test',
      cc: 'c@x.test',
      bcc: 'b@x.test',
      subject: 'Hello',
      html: '<div>typed</div>',
      attachmentNames: ['a.pdf', 'a.pdf'],
      draftId: 12,
      original: { uid: 42, folder: 'INBOX', messageId: '<m@x>', subject: 'Plans' },
      savedAt: 1_000_000,
    });
  });

  it('bounds the body and the attachment names', () => {
    const names = Array.from({ length: 150 }, (_, i) => `f${i}.txt`);
    const cutInTag = `${'x'.repeat(MAX_UNSENT_HTML_CHARS - 4)}<img src="y.png">`;
    saveUnsent('acc-ada', state({ html: cutInTag, attachmentNames: names }));
    const kept = peekUnsent('acc-ada')!;
    expect(kept.html).toBe('x'.repeat(MAX_UNSENT_HTML_CHARS - 4));
    expect(kept.attachmentNames).toHaveLength(MAX_UNSENT_ATTACHMENT_NAMES);
    expect(kept.attachmentNames[99]).toBe('f99.txt');
    expect(window.localStorage.getItem(unsentKey('acc-ada'))!.length).toBeLessThan(MAX_UNSENT_HTML_CHARS + 4_000);
  });

  it('a body within the bound is kept whole', () => {
    const html = `<p>${'y'.repeat(MAX_UNSENT_HTML_CHARS - 7)}</p>`;
    expect(html.length).toBe(MAX_UNSENT_HTML_CHARS);
    saveUnsent('acc-ada', state({ html }));
    expect(peekUnsent('acc-ada')?.html).toBe(html);
  });

  it('never keeps file contents, only names', () => {
    const withFile = { ...state({ attachmentNames: ['a.txt'] }), files: [new File(['secret bytes'], 'a.txt')] };
    saveUnsent('acc-ada', withFile);
    expect(window.localStorage.getItem(unsentKey('acc-ada'))).not.toContain('secret');
    expect(stored('acc-ada')).not.toHaveProperty('files');
  });

  it('a storage failure is one log line, and the caller goes on', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(() => saveUnsent('acc-ada', state())).not.toThrow();
    expect(error).toHaveBeenCalledTimes(1);
    expect(String(error.mock.calls[0]?.[0])).toMatch(/^velmora: /);
  });
});

describe('reading stored entries', () => {
  it.each([
    ['not JSON', '{"mode": "new", '],
    ['JSON but not a record', '[1, 2]'],
    ['null', 'null'],
  ])('%s: treated as none, logged once, dropped', (_what, raw) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    window.localStorage.setItem(unsentKey('acc-ada'), raw);
    expect(peekUnsent('acc-ada')).toBeNull();
    expect(peekUnsent('acc-ada')).toBeNull();
    expect(error).toHaveBeenCalledTimes(1);
    expect(String(error.mock.calls[0]?.[0])).toMatch(/^velmora: /);
    expect(window.localStorage.getItem(unsentKey('acc-ada'))).toBeNull();
  });

  it('fields of the wrong kind read as empty', () => {
    window.localStorage.setItem(
      unsentKey('acc-ada'),
      JSON.stringify({ mode: 'bogus', to: 5, subject: null, attachmentNames: ['a', 7], draftId: -3, savedAt: 'x' }),
    );
    expect(peekUnsent('acc-ada')).toEqual({
      mode: 'new',
      to: '',
      cc: '',
      bcc: '',
      subject: '',
      html: '',
      attachmentNames: ['a'],
      draftId: null,
      savedAt: 0,
    });
  });

  it.each([null, undefined, ''])('no account (%j) has nothing', (account) => {
    saveUnsent(account as string, state());
    expect(peekUnsent(account)).toBeNull();
    expect(window.localStorage.length).toBe(0);
  });
});
