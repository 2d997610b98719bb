import { describe, expect, it, vi } from 'vitest';
import type { Label, MessageLabel } from '../../../types/dedi';
import { LabelState, type LabelApi } from './labelState';

const work: Label = { id: 1, name: 'Work', color: '#3b82f6' };
const home: Label = { id: 2, name: 'Home', color: '#22c55e' };

interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (error: unknown) => void;
}

function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// A service holding the applied labels of each message, with switches to hold or fail calls.
class FakeLabelService implements LabelApi {
  applied = new Map<string, MessageLabel[]>();
  nextId = 100;
  holdAdd: Deferred<void> | null = null;
  failAdd = false;
  failRemove = false;
  failGet = false;
  gets: Deferred<void>[] = [];
  holdGets = false;
  calls: string[] = [];

  private key(folder: string, uid: number): string {
    return `${folder}/${uid}`;
  }

  async getMessageLabels(folder: string, uid: number): Promise<MessageLabel[] | null> {
    this.calls.push(`get ${folder}/${uid}`);
    if (this.holdGets) {
      const gate = deferred<void>();
      this.gets.push(gate);
      await gate.promise;
    }
    if (this.failGet) throw new Error('offline');
    return [...(this.applied.get(this.key(folder, uid)) ?? [])];
  }

  async addMessageLabel(placement: { labelId: number; folder: string; uid: number }): Promise<unknown> {
    this.calls.push(`add ${placement.labelId}`);
    if (this.holdAdd) await this.holdAdd.promise;
    if (this.failAdd) throw new Error('refused');
    const label = [work, home].find((l) => l.id === placement.labelId)!;
    const key = this.key(placement.folder, placement.uid);
    this.applied.set(key, [...(this.applied.get(key) ?? []), { id: this.nextId++, label }]);
    return { success: true };
  }

  async removeMessageLabel(id: number): Promise<unknown> {
    this.calls.push(`remove ${id}`);
    if (this.failRemove) throw new Error('refused');
    for (const [key, list] of this.applied) {
      this.applied.set(
        key,
        list.filter((entry) => entry.id !== id),
      );
    }
    return { success: true };
  }
}

function setup() {
  const service = new FakeLabelService();
  const log = vi.fn();
  const state = new LabelState(service, log, () => Promise.resolve());
  const shown = () => state.getApplied().map((entry) => `${entry.id}:${entry.label.name}`);
  return { service, log, state, shown };
}

describe('LabelState', () => {
  it('shows the applied labels of the opened message, and none without a uid or when the read fails', async () => {
    const { service, state, shown, log } = setup();
    service.applied.set('INBOX/7', [{ id: 5, label: work }]);
    await state.open(7, 'INBOX');
    expect(shown()).toEqual(['5:Work']);

    await state.open(null, 'INBOX');
    expect(shown()).toEqual([]);

    service.failGet = true;
    await state.open(7, 'INBOX');
    expect(shown()).toEqual([]);
    expect(log).toHaveBeenCalledWith('Failed to load message labels', expect.any(Error));
  });

  it('drops the labels read for a message that is no longer open', async () => {
    const { service, state, shown } = setup();
    service.applied.set('INBOX/1', [{ id: 5, label: work }]);
    service.applied.set('INBOX/2', [{ id: 6, label: home }]);
    service.holdGets = true;
    const first = state.open(1, 'INBOX');
    const second = state.open(2, 'INBOX');
    await vi.waitFor(() => expect(service.gets).toHaveLength(2));
    service.gets[1]!.resolve();
    await second;
    service.gets[0]!.resolve();
    await first;
    expect(shown()).toEqual(['6:Home']);
  });

  it('adds with a provisional entry that the service answer replaces', async () => {
    const { service, state, shown } = setup();
    await state.open(3, 'Work');
    service.holdAdd = deferred();
    const changed = vi.fn();
    const adding = state.toggle(work, changed);
    expect(shown()).toEqual(['temp-1:Work']);
    service.holdAdd.resolve();
    await adding;
    expect(shown()).toEqual(['100:Work']);
    expect(changed).toHaveBeenCalledTimes(1);
  });

  it('removing a provisional label before its addition returns leaves no label once both finished', async () => {
    const { service, state, shown } = setup();
    await state.open(3, 'INBOX');
    service.holdAdd = deferred();
    const changed = vi.fn();
    const adding = state.toggle(work, changed);
    await state.toggle(work, changed);
    expect(shown()).toEqual([]);
    service.holdAdd.resolve();
    await adding;
    expect(shown()).toEqual([]);
    expect(service.applied.get('INBOX/3')).toEqual([]);
    expect(service.calls).toContain('remove 100');
    expect(changed).toHaveBeenCalledTimes(1);
  });

  it('puts a removed label back when the service refuses the removal', async () => {
    const { service, state, shown, log } = setup();
    service.applied.set('INBOX/4', [
      { id: 5, label: work },
      { id: 6, label: home },
    ]);
    await state.open(4, 'INBOX');
    service.failRemove = true;
    const changed = vi.fn();
    const removing = state.toggle(work, changed);
    expect(shown()).toEqual(['6:Home']);
    await removing;
    expect(shown()).toEqual(['6:Home', '5:Work']);
    expect(log).toHaveBeenCalledWith('Label remove failed', expect.any(Error));
    expect(changed).not.toHaveBeenCalled();
  });

  it('drops the provisional entry when the service refuses the addition', async () => {
    const { service, state, shown, log } = setup();
    service.applied.set('INBOX/4', [{ id: 6, label: home }]);
    await state.open(4, 'INBOX');
    service.failAdd = true;
    const changed = vi.fn();
    await state.toggle(work, changed);
    expect(shown()).toEqual(['6:Home']);
    expect(log).toHaveBeenCalledWith('Label add failed', expect.any(Error));
    expect(changed).not.toHaveBeenCalled();
  });

  it('an addition that lands after another message was opened leaves the new message’s chips alone', async () => {
    const { service, state, shown } = setup();
    service.applied.set('INBOX/9', [{ id: 6, label: home }]);
    await state.open(8, 'INBOX');
    service.holdAdd = deferred();
    const adding = state.toggle(work, vi.fn());
    await state.open(9, 'INBOX');
    service.holdAdd.resolve();
    await adding;
    expect(shown()).toEqual(['6:Home']);
  });

  it('does nothing without a message uid', async () => {
    const { service, state } = setup();
    await state.open(undefined, 'INBOX');
    await state.toggle(work, vi.fn());
    expect(service.calls).toEqual([]);
  });
});
