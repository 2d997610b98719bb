import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ServiceRefusal, type DediRequestOptions, type SendOptions } from '../api/request';
import { Outbox, type OutboxDeps, type SentNotice } from './outbox';
import { memoryOutboxStore } from './store';
import type { OutgoingMessage } from './types';

interface Sent {
  fields: [string, string][];
  files: string[];
  options: SendOptions;
}

type Answer = () => Promise<{ text(): Promise<string> }>;

interface Harness {
  deps: OutboxDeps;
  store: ReturnType<typeof memoryOutboxStore>;
  sent: Sent[];
  answers: Answer[];
  requests: { path: string; options: DediRequestOptions }[];
  sentFolder: { uid: number; date: string; messageId: string }[];
  signedIn: Set<string>;
  logged: string[];
}

const ok: Answer = async () => ({ text: async () => JSON.stringify({ success: true }) });
const unreachable: Answer = async () => {
  throw new Error("Cannot reach the mail server: Failed to connect to 127.0.0.1 port 8787: Couldn't connect to server");
};
const lost: Answer = async () => {
  throw new Error('Cannot reach the mail server: The request timed out.');
};

function harness(store = memoryOutboxStore()): Harness {
  let next = 0;
  const h: Harness = {
    store,
    sent: [],
    answers: [],
    requests: [],
    sentFolder: [],
    signedIn: new Set(['acc-ada']),
    logged: [],
    deps: undefined as unknown as OutboxDeps,
  };
  h.deps = {
    store,
    now: () => Date.now(),
    send: async (form, options) => {
      const fields: [string, string][] = [];
      const files: string[] = [];
      for (const [name, value] of form.entries()) {
        if (typeof value === 'string') fields.push([name, value]);
        else files.push(`${(value as File).name}:${(value as File).size}`);
      }
      h.sent.push({ fields, files, options });
      return (h.answers.shift() ?? ok)();
    },
    request: async <T>(path: string, options: DediRequestOptions) => {
      h.requests.push({ path, options });
      if (path.startsWith('/search')) {
        return { messages: h.sentFolder.map((m) => ({ uid: m.uid, folder: 'Sent', date: m.date })) } as T;
      }
      const uid = /^\/message\/(\d+)/.exec(path)?.[1];
      if (uid) return { messageId: h.sentFolder.find((m) => m.uid === Number(uid))?.messageId } as T;
      return null;
    },
    signedIn: (accountId) => h.signedIn.has(accountId),
    accountEmail: () => 'ada@corvane.test',
    sentFolder: () => 'Sent',
    undoSeconds: () => 5,
    newId: () => `entry-${++next}`,
    log: (text) => h.logged.push(text),
  };
  return h;
}

function message(overrides: Partial<OutgoingMessage> = {}): OutgoingMessage {
  return {
    accountId: 'acc-ada',
    fields: [
      ['to', 'grace@corvane.test'],
      ['subject', 'Plans'],
      ['body', 'See you'],
    ],
    files: [new File(['abc'], 'notes.txt', { type: 'text/plain' })],
    draftId: 71,
    restore: {
      unsent: {
        id: 'pane-1',
        mode: 'new',
        to: 'grace@corvane.test',
        cc: '',
        bcc: '',
        subject: 'Plans',
        html: '<div>See you</div>',
        attachmentNames: ['notes.txt'],
        draftId: 71,
        savedAt: 1,
      },
      signatureChoice: null,
      showCc: false,
      showBcc: false,
    },
    ...overrides,
  };
}

async function advance(ms: number): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms);
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-03-04T10:00:00Z'));
});

afterEach(() => {
  vi.useRealTimers();
});

describe('the undo delay', () => {
  it('keeps the message and its files first; Undo within the delay takes it back as it was and sends nothing', async () => {
    const h = harness();
    const box = new Outbox(h.deps);
    await box.enqueue(message());
    expect((await h.store.list()).map((e) => e.id)).toEqual(['entry-1']);
    expect(h.store.files.has('entry-1/0')).toBe(true);
    await advance(4_000);
    const back = await box.takeBack('entry-1');
    expect(back?.restoredUnsent).toMatchObject({ id: 'pane-1', subject: 'Plans', draftId: 71 });
    expect(back?.files?.map((f) => f.name)).toEqual(['notes.txt']);
    await advance(60_000);
    expect(h.sent).toEqual([]);
    expect(await h.store.list()).toEqual([]);
    expect(box.getSnapshot().entries).toEqual([]);
  });

  it('after the delay it goes from its own mailbox with its Message-ID; the draft is deleted there and the entry leaves', async () => {
    const h = harness();
    const box = new Outbox(h.deps);
    const told: SentNotice[] = [];
    box.onSent((n) => told.push(n));
    await box.enqueue(message());
    await advance(4_999);
    expect(h.sent).toEqual([]);
    await advance(1);
    expect(h.sent).toHaveLength(1);
    const [first] = h.sent;
    expect(first!.options.account).toBe('acc-ada');
    expect(first!.fields.at(-1)).toEqual(['message_id', '<entry-1@corvane.test>']);
    expect(first!.files).toEqual(['notes.txt:3']);
    expect(h.requests).toEqual([{ path: '/draft/71', options: { method: 'DELETE', account: 'acc-ada' } }]);
    expect(told).toEqual([{ accountId: 'acc-ada', removedDraftId: 71 }]);
    expect(await h.store.list()).toEqual([]);
    expect(box.getSnapshot().notice).toMatchObject({ kind: 'sent', text: 'Message sent.' });
    expect(await box.takeBack('entry-1')).toBeNull();
  });
});

describe('when the service cannot be reached', () => {
  it('stays, and is tried again with growing waits until it goes; never before the service has confirmed it', async () => {
    const h = harness();
    h.answers.push(unreachable, unreachable, ok);
    const box = new Outbox(h.deps);
    await box.enqueue(message({ draftId: null }));
    await advance(5_000);
    expect(h.sent).toHaveLength(1);
    expect(box.getSnapshot().entries).toMatchObject([{ state: 'queued', attempts: 1, uncertain: false }]);
    expect(box.getSnapshot().notice?.kind).toBe('waiting');
    await advance(4_999);
    expect(h.sent).toHaveLength(1);
    await advance(1);
    expect(h.sent).toHaveLength(2);
    await advance(14_999);
    expect(h.sent).toHaveLength(2);
    await advance(1);
    expect(h.sent).toHaveLength(3);
    expect(box.getSnapshot().entries).toEqual([]);
    // No lookup was needed: the service never had the message.
    expect(h.requests).toEqual([]);
  });

  it('a sign of the service lets it try at once', async () => {
    const h = harness();
    h.answers.push(unreachable, unreachable, unreachable);
    const box = new Outbox(h.deps);
    await box.enqueue(message());
    await advance(5_000);
    await advance(5_000);
    expect(h.sent).toHaveLength(2);
    box.retryNow();
    await advance(0);
    expect(h.sent).toHaveLength(3);
  });
});

describe('a send whose answer was lost', () => {
  it.each([
    ['a copy with its Message-ID is in Sent: confirmed without sending again', true, 1],
    ['no such copy: sent again, with the same Message-ID', false, 2],
  ])('%s', async (_what, filed, sends) => {
    const h = harness();
    h.answers.push(lost);
    const box = new Outbox(h.deps);
    await box.enqueue(message({ draftId: null }));
    await advance(5_000);
    expect(box.getSnapshot().entries).toMatchObject([{ uncertain: true }]);
    h.sentFolder.push({ uid: 3, date: '2026-03-04T09:00:00Z', messageId: '<old@corvane.test>' });
    h.sentFolder.push({ uid: 4, date: '2026-03-04T10:00:05Z', messageId: filed ? '<entry-1@corvane.test>' : '<x@y>' });
    await advance(5_000);
    expect(h.sent).toHaveLength(sends);
    expect(h.sent.every((s) => s.fields.at(-1)![1] === '<entry-1@corvane.test>')).toBe(true);
    // Looked for by its subject in Sent; the copy from before the message existed is not opened.
    expect(h.requests.map((r) => r.path)).toEqual(['/search?q=Plans&folder=Sent', '/message/4?folder=Sent&safe=1']);
    expect(box.getSnapshot().entries).toEqual([]);
  });

  it('a program stopped in the middle of a try looks in Sent first after the restart', async () => {
    const store = memoryOutboxStore();
    const first = harness(store);
    first.deps.send = () => new Promise(() => {});
    await new Outbox(first.deps).enqueue(message());
    await advance(5_000);
    expect((await store.list()).map((e) => JSON.parse(e.entry).state)).toEqual(['sending']);

    // The next run: files come back from the store, and the copy the service filed is found.
    const second = harness(store);
    second.sentFolder.push({ uid: 9, date: '2026-03-04T10:00:06Z', messageId: '<entry-1@corvane.test>' });
    const box = new Outbox(second.deps);
    await box.start();
    await advance(0);
    expect(second.sent).toEqual([]);
    expect(second.requests.map((r) => r.path)).toEqual([
      '/search?q=Plans&folder=Sent',
      '/message/9?folder=Sent&safe=1',
      '/draft/71',
    ]);
    expect(await store.list()).toEqual([]);
  });
});

describe('across a restart', () => {
  it('a message kept by an earlier run goes with its attachments read back from the store', async () => {
    const store = memoryOutboxStore();
    const first = harness(store);
    first.answers.push(unreachable);
    await new Outbox(first.deps).enqueue(message());
    await advance(5_000);
    // That run ends here.
    first.signedIn.clear();

    const second = harness(store);
    const box = new Outbox(second.deps);
    await box.start();
    expect(box.getSnapshot().entries).toMatchObject([{ id: 'entry-1', attempts: 1 }]);
    await advance(5_000);
    expect(second.sent.map((s) => s.files)).toEqual([['notes.txt:3']]);
    expect(await store.list()).toEqual([]);
  });

  it('an entry the service confirmed before the stop is only removed; an unreadable one is dropped with a line', async () => {
    const store = memoryOutboxStore();
    const h = harness(store);
    await new Outbox(h.deps).enqueue(message());
    h.signedIn.clear();
    await store.save('a', JSON.stringify({ id: 'a' }));
    const [kept] = (await store.list()).filter((e) => e.id === 'entry-1');
    await store.save('entry-1', JSON.stringify({ ...JSON.parse(kept!.entry), confirmed: true }));

    const again = harness(store);
    const box = new Outbox(again.deps);
    await box.start();
    await advance(60_000);
    expect(again.sent).toEqual([]);
    expect(await store.list()).toEqual([]);
    expect(again.logged).toEqual(['An outbox entry could not be read and was dropped (a)']);
  });
});

describe('what waits for the user', () => {
  it('a refusal waits, never tried again by itself; Send now tries it again', async () => {
    const h = harness();
    h.answers.push(async () => {
      throw new ServiceRefusal('Invalid To address: grace@', 400);
    });
    const box = new Outbox(h.deps);
    await box.enqueue(message());
    await advance(5_000);
    expect(box.getSnapshot().entries).toMatchObject([{ state: 'refused', failure: 'Invalid To address: grace@' }]);
    await advance(3_600_000);
    expect(h.sent).toHaveLength(1);
    box.retryNow('entry-1');
    await advance(0);
    expect(h.sent).toHaveLength(2);
    expect(box.getSnapshot().entries).toEqual([]);
  });

  it('a mailbox whose session ended waits for its sign-in', async () => {
    const h = harness();
    h.answers.push(async () => {
      throw new ServiceRefusal('Session expired. Please log in again.', 401);
    });
    const box = new Outbox(h.deps);
    await box.enqueue(message());
    await advance(5_000);
    h.signedIn.clear();
    await advance(600_000);
    expect(h.sent).toHaveLength(1);
    expect(box.getSnapshot().entries).toMatchObject([
      { failure: 'Waiting for you to sign in to ada@corvane.test again.' },
    ]);
    h.signedIn.add('acc-ada');
    box.reschedule();
    await advance(0);
    expect(h.sent).toHaveLength(2);
  });

  it('a mailbox signed out drops what waited for it, and a try on its way ends without effect', async () => {
    const h = harness();
    let answer: (value: { text(): Promise<string> }) => void = () => {};
    h.answers.push(() => new Promise((resolve) => (answer = resolve)));
    const box = new Outbox(h.deps);
    await box.enqueue(message());
    await box.enqueue(message({ accountId: 'acc-grace' }));
    await advance(5_000);
    await box.forgetAccount('acc-ada');
    expect(box.getSnapshot().entries.map((e) => e.accountId)).toEqual(['acc-grace']);
    answer({ text: async () => '{"success":true}' });
    await advance(0);
    expect(h.requests).toEqual([]);
    expect((await h.store.list()).map((e) => e.id)).toEqual(['entry-2']);
  });
});
