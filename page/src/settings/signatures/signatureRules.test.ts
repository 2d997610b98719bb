import { describe, expect, it } from 'vitest';
import type { Signature } from '../../../../types/dedi';
import { defaultChoice, defaultsWithout, freshSignatureForm, listAfterSave } from './signatureRules';

const sig = (id: number, isDefault = false): Signature => ({ id, name: `S${id}`, body: `body ${id}`, isDefault });

describe('signature rules', () => {
  it('the fresh form is the default exactly when there is no signature yet', () => {
    expect(freshSignatureForm(0)).toEqual({ name: '', body: '', isDefault: true });
    expect(freshSignatureForm(1).isDefault).toBe(false);
    expect(freshSignatureForm(3).isDefault).toBe(false);
  });

  it.each([
    ['', null],
    ['7', 7],
    ['0', null],
    ['x', null],
  ])('the choice %j is %j', (value, id) => {
    expect(defaultChoice(value)).toBe(id);
  });

  it('a deleted signature leaves the defaults that named it empty', () => {
    expect(defaultsWithout({ internalId: 3, externalId: 4 }, 3)).toEqual({ internalId: null, externalId: 4 });
    expect(defaultsWithout({ internalId: 3, externalId: 3 }, 3)).toEqual({ internalId: null, externalId: null });
  });

  it('a saved default takes the mark from the others; an edit stays in place', () => {
    const list = [sig(1, true), sig(2)];
    const created = listAfterSave(list, null, { name: 'N', body: 'b', isDefault: true }, sig(3, true));
    expect(created.map((s) => [s.id, s.isDefault])).toEqual([
      [1, false],
      [2, false],
      [3, true],
    ]);
    const edited = listAfterSave(list, 2, { name: 'Renamed', body: 'b', isDefault: false }, null);
    expect(edited.map((s) => s.name)).toEqual(['S1', 'Renamed']);
    expect(listAfterSave(list, null, { name: 'N', body: '', isDefault: false }, null)).toEqual(list);
  });
});
