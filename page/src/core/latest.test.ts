import { describe, expect, it } from 'vitest';
import { Latest } from './latest';

describe('Latest', () => {
  it('a newer turn ends every older one, and only the newest stays in force', () => {
    const latest = new Latest();
    const first = latest.next();
    const second = latest.next();
    expect([first(), second()]).toEqual([false, true]);
    const third = latest.next();
    expect([first(), second(), third()]).toEqual([false, false, true]);
  });

  it('looking at the turn in force does not end it; superseding ends both', () => {
    const latest = new Latest();
    const request = latest.next();
    const watcher = latest.now();
    expect([request(), watcher()]).toEqual([true, true]);
    latest.supersede();
    expect([request(), watcher()]).toEqual([false, false]);
    expect(latest.now()()).toBe(true);
  });

  it('counters are independent of one another', () => {
    const lists = new Latest();
    const messages = new Latest();
    const list = lists.next();
    messages.next();
    messages.supersede();
    expect(list()).toBe(true);
  });
});
