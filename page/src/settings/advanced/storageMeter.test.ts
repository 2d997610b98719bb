import { describe, expect, it } from 'vitest';
import type { Quota } from '../../../../types/dedi';
import { STORAGE_TEXTS, storageView } from './storageMeter';

const MB = 1024 * 1024;

function quota(fields: Partial<Quota>): { kind: 'answered'; answer: { quota: Quota } } {
  return {
    kind: 'answered',
    answer: { quota: { usedBytes: 0, limitBytes: 100 * MB, remainingBytes: 100 * MB, usedPercent: 0, ...fields } },
  };
}

describe('storage card', () => {
  it.each([
    ['1% used is drawn as a 2% sliver', { usedBytes: MB, usedPercent: 1 }, 2, 'normal'],
    ['0% and no percentage at all still show the sliver', { usedPercent: undefined as unknown as number }, 2, 'normal'],
    ['just under the warning', { usedPercent: 74.9 }, 74.9, 'normal'],
    ['75% warns', { usedPercent: 75 }, 75, 'warning'],
    ['80% warns', { usedPercent: 80 }, 80, 'warning'],
    ['90% is critical', { usedPercent: 90 }, 90, 'critical'],
    ['95% is critical', { usedPercent: 95 }, 95, 'critical'],
    ['over the limit fills the meter and no more', { usedPercent: 130 }, 100, 'critical'],
  ])('%s', (_name, fields, fill, level) => {
    const view = storageView(quota(fields));
    expect(view).toMatchObject({ kind: 'meter', fill, level });
  });

  it('a missing percentage counts as 0 in the legend, and the remaining amount comes from the answer', () => {
    const view = storageView(quota({ usedBytes: 5 * MB, remainingBytes: 95 * MB, usedPercent: undefined }));
    expect(view).toMatchObject({ kind: 'meter', percent: 0, remainingBytes: 95 * MB, usedBytes: 5 * MB });
  });

  it.each([
    ['while loading', { kind: 'loading' } as const, STORAGE_TEXTS.loading],
    ['when the call failed', { kind: 'failed' } as const, STORAGE_TEXTS.failed],
    ['when the answer has no quota', { kind: 'answered', answer: { quota: null } } as const, STORAGE_TEXTS.unavailable],
    ['when there is no answer', { kind: 'answered', answer: null } as const, STORAGE_TEXTS.unavailable],
    [
      'with no limit and no usage',
      { kind: 'answered', answer: { quota: { limitBytes: null } as unknown as Quota } } as const,
      STORAGE_TEXTS.noLimit,
    ],
  ])('a sentence %s', (_name, state, text) => {
    expect(storageView(state)).toEqual({ kind: 'text', text });
  });

  it('with no limit but a known usage, the used amount', () => {
    expect(storageView(quota({ usedBytes: 3 * MB, limitBytes: null, remainingBytes: null }))).toEqual({
      kind: 'text',
      text: '{used} used · no limit set',
      usedBytes: 3 * MB,
    });
  });
});
