// The signature tab's rules, apart from the screen: the fresh form, the default choices and the
// list after a save.
import type { Signature } from '../../../../types/dedi';
import { positiveId } from '../../api/cache';

export interface SignatureForm {
  name: string;
  body: string;
  isDefault: boolean;
}

export interface SignatureDefaults {
  internalId: number | null;
  externalId: number | null;
}

// The first signature becomes the default unless the user says otherwise.
export function freshSignatureForm(count: number): SignatureForm {
  return { name: '', body: '', isDefault: count === 0 };
}

export function isPristineForm(form: SignatureForm): boolean {
  return form.name === '' && form.body === '';
}

// A selection's value: the empty value means "the default signature", anything else an id.
export function defaultChoice(value: string): number | null {
  return value === '' ? null : positiveId(Number(value));
}

export function choiceValue(id: number | null): string {
  return id === null ? '' : String(id);
}

// The defaults once a signature is gone: a default that named it names none.
export function defaultsWithout(defaults: SignatureDefaults, id: number): SignatureDefaults {
  return {
    internalId: defaults.internalId === id ? null : defaults.internalId,
    externalId: defaults.externalId === id ? null : defaults.externalId,
  };
}

// The list after a save, as it stands before the service's own list arrives: the saved record in
// place of the edited one or appended; one marked default takes the mark from the others.
export function listAfterSave(
  list: readonly Signature[],
  editingId: number | null,
  sent: SignatureForm,
  answer: Signature | null,
): Signature[] {
  const saved: Signature | null =
    answer && typeof answer === 'object' && positiveId(answer.id) !== null
      ? answer
      : editingId !== null
        ? { id: editingId, ...sent }
        : null;
  if (!saved) return [...list];
  const marked = saved.isDefault ? list.map((s) => (s.isDefault ? { ...s, isDefault: false } : s)) : [...list];
  const at = marked.findIndex((s) => Number(s.id) === Number(saved.id));
  if (at >= 0) marked[at] = { ...marked[at]!, ...saved };
  else marked.push(saved);
  return marked;
}
