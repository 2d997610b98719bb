import { act, renderHook } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useAttachments } from './useAttachments';

function bytes(name: string, size: number): File {
  return new File(['x'.repeat(size)], name);
}

function setup(initial: File[] = []) {
  const onChange = vi.fn();
  const refusals: string[] = [];
  const hook = renderHook(() => useAttachments({ initial, onChange, onRefused: (text) => refusals.push(text) }));
  const names = () => hook.result.current.files.map((file) => file.name);
  return { ...hook, onChange, refusals, names };
}

beforeEach(() => {
  window.__APP_CONFIG__ = { maxAttachmentBytes: 10, maxTotalAttachmentBytes: 12 };
});

describe('attaching', () => {
  it('takes files in order while they fit the total; the rest are refused by name with the room left', () => {
    const { result, onChange, refusals, names } = setup();
    act(() => result.current.add([bytes('a.txt', 5), bytes('b.txt', 5), bytes('c.txt', 5), bytes('d.txt', 2)]));
    expect(names()).toEqual(['a.txt', 'b.txt', 'd.txt']);
    expect(refusals).toEqual(['"c.txt" (5 B) was not attached: attachments may hold 12 B in all, and 2 B is left.']);
    expect(onChange).toHaveBeenCalledTimes(1);
  });

  it('two additions in one turn both count against the total', () => {
    const { result, refusals, names } = setup();
    act(() => {
      result.current.add([bytes('a.txt', 7)]);
      result.current.add([bytes('b.txt', 7)]);
    });
    expect(names()).toEqual(['a.txt']);
    expect(refusals).toEqual(['"b.txt" (7 B) was not attached: attachments may hold 12 B in all, and 5 B is left.']);
  });

  it('a file over the per-file limit, or one the shell left out, is refused and changes nothing', () => {
    const { result, onChange, refusals, names } = setup([bytes('kept.txt', 1)]);
    act(() => result.current.add([bytes('video.mp4', 11)], [{ name: 'film.mkv', size: 70_000_000 }]));
    expect(names()).toEqual(['kept.txt']);
    expect(refusals).toEqual([
      '"video.mp4" is larger than 10 B, the most one attachment may be, and was not attached. ' +
        '"film.mkv" is larger than 10 B, the most one attachment may be, and was not attached.',
    ]);
    expect(onChange).not.toHaveBeenCalled();
  });

  it('a removed file frees its room', () => {
    const { result, onChange, refusals, names } = setup([bytes('a.txt', 7), bytes('b.txt', 5)]);
    act(() => result.current.remove(0));
    expect(names()).toEqual(['b.txt']);
    expect(onChange).toHaveBeenCalledTimes(1);
    act(() => result.current.add([bytes('c.txt', 7)]));
    expect(names()).toEqual(['b.txt', 'c.txt']);
    expect(result.current.current().map((file) => file.name)).toEqual(['b.txt', 'c.txt']);
    expect(refusals).toEqual([]);
  });
});
