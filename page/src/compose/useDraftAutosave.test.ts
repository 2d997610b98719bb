import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { vi } from 'vitest';
import type { DraftSaveResponse } from '../../../types/dedi';
import type { DraftInput } from '../api/api';
import { ServiceRefusal } from '../api/request';
import { useDraftAutosave, type DraftAutosaveOptions, type DraftSaver } from './useDraftAutosave';

const PERIOD = 30_000;

interface Saver extends DraftSaver {
  drafts: DraftInput[];
  logged: string[];
}

// A service that answers each save after `delayMs` with a new id (71) unless told otherwise.
function saver(answer: (draft: DraftInput) => DraftSaveResponse | Error = () => ok(71), delayMs = 0): Saver {
  const fake: Saver = {
    drafts: [],
    logged: [],
    saveDraft: (draft) => {
      fake.drafts.push(draft);
      const settle = (resolve: (answer: DraftSaveResponse) => void, reject: (failure: Error) => void) => {
        const result = answer(draft);
        if (result instanceof Error) reject(result);
        else resolve(result);
      };
      return new Promise((resolve, reject) =>
        delayMs === 0 ? settle(resolve, reject) : setTimeout(() => settle(resolve, reject), delayMs),
      );
    },
    log: (text) => fake.logged.push(text),
  };
  return fake;
}

function ok(id: number): DraftSaveResponse {
  return { success: true, id, uid: 5, folder: 'Drafts' };
}

type Props = Omit<DraftAutosaveOptions, 'body'> & { html: string };

function setup(overrides: Partial<Props> & { services: DraftSaver }) {
  const onSaved = vi.fn();
  const initialProps: Props = {
    fields: { to: 'grace@corvane.test', cc: '', bcc: '', subject: 'Plans' },
    html: '<div>Hello</div>',
    initialDraftId: null,
    openedSaved: false,
    closed: { current: false },
    sending: { current: false },
    onSaved,
    ...overrides,
  };
  const hook = renderHook(
    ({ html, ...props }: Props) => useDraftAutosave({ ...props, body: { html: () => html, text: () => html } }),
    { initialProps },
  );
  return { ...hook, onSaved, props: initialProps };
}

async function advance(ms: number): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('periodic saves', () => {
  it('go only after a change, and only when the content differs from the saved copy', async () => {
    const services = saver();
    const { result, rerender, props } = setup({ services });
    await advance(PERIOD * 2);
    expect(services.drafts).toEqual([]);

    act(() => result.current.changed());
    await advance(PERIOD);
    expect(services.drafts).toMatchObject([
      { id: null, syncImap: false, subject: 'Plans', htmlBody: '<div>Hello</div>' },
    ]);
    expect(result.current.draftId).toBe(71);

    // Changed and changed back: the service already holds this.
    act(() => result.current.changed());
    await advance(PERIOD);
    expect(services.drafts).toHaveLength(1);

    rerender({ ...props, html: '<div>Hello again</div>' });
    act(() => result.current.changed());
    await advance(PERIOD);
    expect(services.drafts).toHaveLength(2);
    expect(services.drafts[1]).toMatchObject({ id: 71, htmlBody: '<div>Hello again</div>' });
  });

  it('a draft opened as the service keeps it is not saved again until it differs', async () => {
    const services = saver();
    const { result, rerender, props } = setup({ services, initialDraftId: 9, openedSaved: true });
    act(() => result.current.changed());
    await advance(PERIOD);
    expect(services.drafts).toEqual([]);
    rerender({ ...props, fields: { ...props.fields, subject: 'Plans, later' } });
    await advance(PERIOD);
    expect(services.drafts).toMatchObject([{ id: 9, subject: 'Plans, later' }]);
  });

  it('a changed field starts the period again', async () => {
    const services = saver();
    const { result, rerender, props } = setup({ services });
    act(() => result.current.changed());
    await advance(PERIOD - 1_000);
    rerender({ ...props, fields: { ...props.fields, to: 'ada@corvane.test' } });
    await advance(PERIOD - 1);
    expect(services.drafts).toEqual([]);
    await advance(1);
    expect(services.drafts).toMatchObject([{ to: 'ada@corvane.test' }]);
  });
});

describe('saves in order', () => {
  it('a save on its way is what settled() waits for; once sending, no further save starts', async () => {
    const services = saver(() => ok(71), 5_000);
    const { result, props } = setup({ services });
    act(() => void result.current.saveByHand());
    expect(result.current.saving).toBe(true);
    await advance(0);
    expect(services.drafts).toHaveLength(1);

    let settled = false;
    void result.current.settled().then(() => (settled = true));
    props.sending.current = true;
    act(() => void result.current.saveByHand());
    await advance(4_999);
    expect(settled).toBe(false);
    await advance(1);
    expect(settled).toBe(true);
    expect(result.current.currentDraftId()).toBe(71);
    await advance(PERIOD);
    expect(services.drafts).toHaveLength(1);
  });

  it('a save asked for while another is on its way waits for it and carries the id it got', async () => {
    // The service takes longer than a period to answer the first save.
    const services = saver(() => ok(71), PERIOD + 10_000);
    const { result, rerender, props } = setup({ services });
    act(() => void result.current.saveByHand());
    await advance(1_000);
    rerender({ ...props, html: '<div>Hello, more</div>' });
    act(() => result.current.changed());
    await advance(PERIOD);
    expect(services.drafts.map((d) => d.id)).toEqual([null]);
    await advance(10_000);
    expect(services.drafts.map((d) => d.id)).toEqual([null, 71]);
    expect(services.drafts[1]).toMatchObject({ htmlBody: '<div>Hello, more</div>' });
  });

  it('reports a clean save only when nothing changed while it ran', async () => {
    const services = saver(() => ok(71), 5_000);
    const { result, onSaved } = setup({ services });
    act(() => void result.current.saveByHand());
    await advance(1_000);
    act(() => result.current.changed());
    await advance(5_000);
    expect(onSaved).not.toHaveBeenCalled();
    act(() => void result.current.saveByHand());
    await advance(5_000);
    expect(onSaved).toHaveBeenCalledTimes(1);
  });
});

describe('failures', () => {
  it('a save against a draft the service no longer has starts a new draft', async () => {
    const services = saver((draft) =>
      draft.id === 9 ? new ServiceRefusal('Request failed: Draft not found', 404) : ok(72),
    );
    const { result } = setup({ services, initialDraftId: 9 });
    act(() => void result.current.saveByHand());
    await advance(0);
    expect(services.drafts.map((d) => d.id)).toEqual([9, null]);
    expect(result.current.draftId).toBe(72);
    expect(result.current.saveError).toBeNull();
    expect(services.logged).toEqual(['The draft no longer exists on the service; saving a new one']);
  });

  it.each([
    ['another refusal', new ServiceRefusal('Request failed: Forbidden', 403)],
    ['an unreachable service', new Error('Cannot reach the mail server: offline')],
  ])('%s keeps the draft id and is told once until a save succeeds', async (_what, failure) => {
    let failing = true;
    const services = saver(() => (failing ? failure : ok(9)));
    const { result } = setup({ services, initialDraftId: 9 });
    act(() => result.current.changed());
    await advance(PERIOD);
    expect(result.current.saveError).toBe(`The draft could not be saved: ${failure.message}`);
    act(() => result.current.changed());
    await advance(PERIOD);
    expect(services.drafts.map((d) => d.id)).toEqual([9, 9]);
    expect(services.logged).toEqual(['Automatic draft save failed']);
    failing = false;
    act(() => void result.current.saveByHand());
    await advance(0);
    expect(result.current.saveError).toBeNull();
    expect(result.current.draftId).toBe(9);
  });

  it('a closed pane saves nothing more', async () => {
    const services = saver();
    const { result, props } = setup({ services });
    act(() => result.current.changed());
    props.closed.current = true;
    act(() => void result.current.saveByHand());
    await advance(PERIOD);
    expect(services.drafts).toEqual([]);
  });
});
