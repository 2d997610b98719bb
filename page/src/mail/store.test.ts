import { describe, expect, it } from 'vitest';
import { Store } from './store';

describe('Store', () => {
  it('a change makes a new snapshot; the one held before stays as it was', () => {
    const store = new Store({ a: 1, b: 'x' });
    const before = store.getState();
    store.set({ a: 2 });
    expect(before).toEqual({ a: 1, b: 'x' });
    expect(store.getState()).toEqual({ a: 2, b: 'x' });
    expect(store.state).toBe(store.getState());
  });

  it('tells every listener of each change until it unsubscribes', () => {
    const store = new Store({ a: 1 });
    const heard: string[] = [];
    const stopFirst = store.subscribe(() => heard.push(`first ${store.state.a}`));
    store.subscribe(() => heard.push(`second ${store.state.a}`));
    store.set({ a: 2 });
    stopFirst();
    store.replace({ a: 3 });
    expect(heard).toEqual(['first 2', 'second 2', 'second 3']);
  });
});
