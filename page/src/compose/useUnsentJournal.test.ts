import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { listUnsent, MAX_UNSENT_HTML_CHARS, resetUnsentForTests, saveUnsent, unsentKey } from '../outbox/unsent';
import { useUnsentJournal, type UnsentJournalOptions } from './useUnsentJournal';

type Message = ReturnType<UnsentJournalOptions['read']>;

function message(overrides: Partial<Message> = {}): Message {
  return {
    mode: 'new',
    to: 'grace@corvane.test',
    cc: '',
    bcc: '',
    subject: 'Plans',
    html: '<div>Hello</div>',
    attachmentNames: [],
    draftId: null,
    ...overrides,
  };
}

type Props = Omit<UnsentJournalOptions, 'read'> & { shown: Message };

function setup(overrides: Partial<Props> = {}) {
  const initialProps: Props = {
    account: 'acc-1',
    restoredId: null,
    draftId: null,
    closed: { current: false },
    shown: message(),
    ...overrides,
  };
  const hook = renderHook(({ shown, ...props }: Props) => useUnsentJournal({ ...props, read: () => shown }), {
    initialProps,
  });
  return { ...hook, props: initialProps };
}

function stored(): unknown[] {
  return JSON.parse(window.localStorage.getItem(unsentKey('acc-1')) ?? '[]') as unknown[];
}

beforeEach(() => {
  vi.useFakeTimers();
  resetUnsentForTests();
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('the entry of an open message', () => {
  it('is written on a change, under its own id, and goes when it is forgotten', () => {
    const { result, rerender, props } = setup();
    expect(listUnsent('acc-1')).toEqual([]);
    rerender({ ...props, shown: message({ subject: 'Plans, typed' }) });
    expect(listUnsent('acc-1')).toEqual([]);

    act(() => result.current.changed());
    expect(listUnsent('acc-1')).toMatchObject([{ id: result.current.entryId, subject: 'Plans, typed' }]);
    act(() => result.current.forget());
    expect(listUnsent('acc-1')).toEqual([]);
  });

  it('takes a new draft id only while it holds a change', () => {
    const { result, rerender, props } = setup();
    act(() => result.current.changed());
    rerender({ ...props, draftId: 71, shown: message({ draftId: 71 }) });
    expect(listUnsent('acc-1')).toMatchObject([{ draftId: 71 }]);
    act(() => result.current.forget());
    rerender({ ...props, draftId: 72, shown: message({ draftId: 72 }) });
    expect(listUnsent('acc-1')).toEqual([]);
  });

  it('a restored message keeps its entry and is written again at once', () => {
    const { result } = setup({ restoredId: 'pane-7', shown: message({ subject: 'Back' }) });
    expect(result.current.entryId).toBe('pane-7');
    expect(listUnsent('acc-1')).toMatchObject([{ id: 'pane-7', subject: 'Back' }]);
  });

  it("leaves other messages' entries alone", () => {
    saveUnsent('acc-1', 'earlier', message({ subject: 'Left' }));
    const { result } = setup();
    act(() => result.current.changed());
    act(() => result.current.forget());
    expect(listUnsent('acc-1').map((m) => m.subject)).toEqual(['Left']);
  });

  it('without an account keeps nothing', () => {
    const { result } = setup({ account: null });
    act(() => result.current.changed());
    expect(window.localStorage.length).toBe(0);
  });

  it('what the throttle still holds is written when the pane closes', () => {
    const { result, rerender, props, unmount } = setup();
    act(() => result.current.changed());
    rerender({ ...props, shown: message({ subject: 'Plans, last' }) });
    act(() => result.current.changed());
    expect(stored()).toMatchObject([{ subject: 'Plans' }]);
    unmount();
    expect(stored()).toMatchObject([{ subject: 'Plans, last' }]);
  });
});

describe('problems keeping it', () => {
  it('a refused write is told once', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    const { result } = setup();
    act(() => result.current.changed());
    expect(result.current.keepNote).toBe(
      'This message could not be kept on this computer while you write. Save it as a draft to keep it safe.',
    );
  });

  it("a body cut to the bound is told for this message's entry only, and not once the pane is closed", () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const long = message({ html: `<div>${'x'.repeat(MAX_UNSENT_HTML_CHARS)}</div>` });
    const { result, rerender, props } = setup();
    act(() => void saveUnsent('acc-1', 'another', long));
    expect(result.current.keepNote).toBeNull();

    props.closed.current = true;
    rerender({ ...props, shown: long });
    act(() => result.current.changed());
    expect(result.current.keepNote).toBeNull();

    const open = setup({ shown: long });
    act(() => open.result.current.changed());
    expect(open.result.current.keepNote).toBe(
      'This message is too long to be kept on this computer in full while you write. Save it as a draft to keep all of it.',
    );
  });
});
