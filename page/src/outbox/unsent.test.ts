import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  LEGACY_UNSENT_KEY_PREFIX,
  MAX_UNSENT_ATTACHMENT_NAMES,
  MAX_UNSENT_ENTRIES,
  MAX_UNSENT_HTML_CHARS,
  clearAccountUnsent,
  clearAllUnsent,
  clearUnsent,
  flushUnsent,
  listUnsent,
  onUnsentProblem,
  peekUnsent,
  resetUnsentForTests,
  saveUnsent,
  unsentKey,
  type UnsentProblem,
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

function stored(account: string): Record<string, unknown>[] | null {
  const raw = window.localStorage.getItem(unsentKey(account));
  return raw === null ? null : (JSON.parse(raw) as Record<string, unknown>[]);
}

function storedSubjects(account: string): unknown[] {
  return (stored(account) ?? []).map((m) => m.subject);
}

beforeEach(() => {
  resetUnsentForTests();
  window.localStorage.clear();
  vi.useFakeTimers();
  vi.setSystemTime(1_000_000);
});

afterEach(() => {
  resetUnsentForTests();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('one entry per open message', () => {
  it('each message writes its own entry; another pane never overwrites it', () => {
    saveUnsent('acc-ada', 'left-over', state({ subject: 'Left from before' }));
    vi.advanceTimersByTime(3_000);
    // A reply opened meanwhile: its first keystroke is an entry of its own.
    saveUnsent('acc-ada', 'reply-pane', state({ subject: 'Re: Budget' }));
    saveUnsent('acc-ada', 'reply-pane', state({ subject: 'Re: Budget, more' }));
    flushUnsent();
    expect(listUnsent('acc-ada').map((m) => [m.id, m.subject])).toEqual([
      ['reply-pane', 'Re: Budget, more'],
      ['left-over', 'Left from before'],
    ]);
    clearUnsent('acc-ada', 'reply-pane');
    expect(storedSubjects('acc-ada')).toEqual(['Left from before']);
  });

  it(`keeps at most ${MAX_UNSENT_ENTRIES}, dropping the oldest with a log line`, () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    for (let i = 0; i <= MAX_UNSENT_ENTRIES; i++) {
      vi.setSystemTime(1_000_000 + i * 10_000);
      saveUnsent('acc-ada', `pane-${i}`, state({ subject: `n${i}` }));
    }
    flushUnsent();
    const kept = listUnsent('acc-ada').map((m) => m.id);
    expect(kept).toHaveLength(MAX_UNSENT_ENTRIES);
    expect(kept).not.toContain('pane-0');
    expect(error).toHaveBeenCalledTimes(1);
    expect(String(error.mock.calls[0]?.[0])).toMatch(/^velmora: the oldest unsent message was dropped \("n0"\)/);
  });

  it("the earlier journal's single message is taken over as an entry", () => {
    window.localStorage.setItem(
      `${LEGACY_UNSENT_KEY_PREFIX}:acc-ada`,
      JSON.stringify({ ...state(), subject: 'Old', savedAt: 5 }),
    );
    const [message] = listUnsent('acc-ada');
    expect(message).toMatchObject({ subject: 'Old', savedAt: 5 });
    expect(message!.id).not.toBe('');
    expect(window.localStorage.getItem(`${LEGACY_UNSENT_KEY_PREFIX}:acc-ada`)).toBeNull();
    expect(storedSubjects('acc-ada')).toEqual(['Old']);
  });
});

describe('throttled writes', () => {
  it('writes at once, then at most once per 2 s, and the last state always lands', () => {
    const setItem = vi.spyOn(Storage.prototype, 'setItem');
    saveUnsent('acc-ada', 'p', state({ subject: 'one' }));
    expect(storedSubjects('acc-ada')).toEqual(['one']);
    vi.advanceTimersByTime(500);
    saveUnsent('acc-ada', 'p', state({ subject: 'two' }));
    vi.advanceTimersByTime(500);
    saveUnsent('acc-ada', 'p', state({ subject: 'three' }));
    expect(storedSubjects('acc-ada')).toEqual(['one']);
    expect(setItem).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(1_000);
    expect(storedSubjects('acc-ada')).toEqual(['three']);
    expect(stored('acc-ada')?.[0]?.savedAt).toBe(1_001_000);
    expect(setItem).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['flushUnsent', () => flushUnsent()],
    ['the page being hidden', () => window.dispatchEvent(new Event('pagehide'))],
    ['the page being left', () => window.dispatchEvent(new Event('beforeunload'))],
    ["the shell's quit", () => window.dispatchEvent(new Event('velmora:quitting'))],
  ])('a waiting state is written by %s', (_what, trigger) => {
    saveUnsent('acc-ada', 'p', state({ subject: 'first' }));
    saveUnsent('acc-ada', 'p', state({ subject: 'waiting' }));
    trigger();
    expect(storedSubjects('acc-ada')).toEqual(['waiting']);
    const setItem = vi.spyOn(Storage.prototype, 'setItem');
    vi.advanceTimersByTime(5_000);
    expect(setItem).not.toHaveBeenCalled();
  });
});

describe('clearing', () => {
  it('a cleared message cannot come back through a waiting write', () => {
    saveUnsent('acc-ada', 'p', state({ subject: 'first' }));
    saveUnsent('acc-ada', 'p', state({ subject: 'waiting' }));
    clearUnsent('acc-ada', 'p');
    expect(peekUnsent('acc-ada', 'p')).toBeNull();
    vi.advanceTimersByTime(5_000);
    flushUnsent();
    expect(stored('acc-ada')).toBeNull();
  });

  it('clears one account only', () => {
    saveUnsent('acc-ada', 'p', state());
    saveUnsent('acc-grace', 'p', state());
    clearAccountUnsent('acc-ada');
    expect(listUnsent('acc-ada')).toEqual([]);
    expect(listUnsent('acc-grace')).toHaveLength(1);
  });

  it('signing out of everything clears every account, also ones this page never wrote for', () => {
    window.localStorage.setItem(unsentKey('acc-old'), JSON.stringify([{ ...state(), id: 'x' }]));
    window.localStorage.setItem(`${LEGACY_UNSENT_KEY_PREFIX}:acc-older`, JSON.stringify(state()));
    window.localStorage.setItem('velmora.desktop.other', 'kept');
    saveUnsent('acc-ada', 'p', state({ subject: 'first' }));
    saveUnsent('acc-ada', 'p', state({ subject: 'waiting' }));
    clearAllUnsent();
    vi.advanceTimersByTime(5_000);
    expect(listUnsent('acc-ada')).toEqual([]);
    expect(listUnsent('acc-old')).toEqual([]);
    expect(listUnsent('acc-older')).toEqual([]);
    expect(window.localStorage.getItem('velmora.desktop.other')).toBe('kept');
  });
});

describe('what is kept', () => {
  it('round-trips a reply with its original', () => {
    saveUnsent(
      'acc-ada',
      'p',
      state({
        mode: 'reply',
        cc: 'c@x.test',
        bcc: 'b@x.test',
        attachmentNames: ['a.pdf', 'a.pdf'],
        draftId: 12,
        original: { uid: 42, folder: 'INBOX', messageId: '<m@x>', subject: 'Plans' },
      }),
    );
    resetUnsentForTests();
    expect(peekUnsent('acc-ada', 'p')).toEqual({
      id: 'p',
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

  it('bounds the body and the attachment names; a cut body is told once', () => {
    const told: UnsentProblem[] = [];
    onUnsentProblem((p) => told.push(p));
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const names = Array.from({ length: 150 }, (_, i) => `f${i}.txt`);
    const cutInTag = `${'x'.repeat(MAX_UNSENT_HTML_CHARS - 4)}<img src="y.png">`;
    expect(saveUnsent('acc-ada', 'p', state({ html: cutInTag, attachmentNames: names }))).toEqual({ cut: true });
    saveUnsent('acc-ada', 'p', state({ html: `${cutInTag}more`, attachmentNames: names }));
    const kept = peekUnsent('acc-ada', 'p')!;
    expect(kept.html).toBe('x'.repeat(MAX_UNSENT_HTML_CHARS - 4));
    expect(kept.attachmentNames).toHaveLength(MAX_UNSENT_ATTACHMENT_NAMES);
    expect(told).toEqual([{ account: 'acc-ada', kind: 'cut', id: 'p' }]);
  });

  it('a body within the bound is kept whole', () => {
    const html = `<p>${'y'.repeat(MAX_UNSENT_HTML_CHARS - 7)}</p>`;
    expect(saveUnsent('acc-ada', 'p', state({ html }))).toEqual({ cut: false });
    expect(peekUnsent('acc-ada', 'p')?.html).toBe(html);
  });

  it('never keeps file contents, only names', () => {
    const withFile = { ...state({ attachmentNames: ['a.txt'] }), files: [new File(['secret bytes'], 'a.txt')] };
    saveUnsent('acc-ada', 'p', withFile);
    expect(window.localStorage.getItem(unsentKey('acc-ada'))).not.toContain('secret');
    expect(stored('acc-ada')?.[0]).not.toHaveProperty('files');
  });

  it('a storage failure is one log line and told once until a write succeeds; the caller goes on', () => {
    const told: UnsentProblem[] = [];
    onUnsentProblem((p) => told.push(p));
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(() => saveUnsent('acc-ada', 'p', state())).not.toThrow();
    vi.advanceTimersByTime(2_000);
    saveUnsent('acc-ada', 'p', state({ subject: 'again' }));
    vi.advanceTimersByTime(2_000);
    expect(error).toHaveBeenCalledTimes(1);
    expect(String(error.mock.calls[0]?.[0])).toMatch(/^velmora: /);
    expect(told).toEqual([{ account: 'acc-ada', kind: 'storage' }]);
    // The message is still held, and goes out once storage takes it again.
    expect(peekUnsent('acc-ada', 'p')?.subject).toBe('again');
    setItem.mockRestore();
    saveUnsent('acc-ada', 'p', state({ subject: 'kept' }));
    vi.advanceTimersByTime(2_000);
    expect(storedSubjects('acc-ada')).toEqual(['kept']);
  });
});

describe('reading stored entries', () => {
  it.each([
    ['not JSON', '{"mode": "new", '],
    ['a list of things that are not messages', '[1, 2]'],
    ['null', 'null'],
    ['a message without an id', JSON.stringify([{ subject: 'x' }])],
  ])('%s: treated as none, logged once, dropped', (_what, raw) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    window.localStorage.setItem(unsentKey('acc-ada'), raw);
    expect(listUnsent('acc-ada')).toEqual([]);
    expect(listUnsent('acc-ada')).toEqual([]);
    expect(error).toHaveBeenCalledTimes(1);
    expect(String(error.mock.calls[0]?.[0])).toMatch(/^velmora: /);
    expect(window.localStorage.getItem(unsentKey('acc-ada'))).toBeNull();
  });

  it('fields of the wrong kind read as empty', () => {
    window.localStorage.setItem(
      unsentKey('acc-ada'),
      JSON.stringify([
        { id: 'p', mode: 'bogus', to: 5, subject: null, attachmentNames: ['a', 7], draftId: -3, savedAt: 'x' },
      ]),
    );
    expect(peekUnsent('acc-ada', 'p')).toEqual({
      id: 'p',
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
    saveUnsent(account as string, 'p', state());
    expect(listUnsent(account)).toEqual([]);
    expect(window.localStorage.length).toBe(0);
  });
});
