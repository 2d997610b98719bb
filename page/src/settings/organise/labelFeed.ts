// Label lists the settings tabs learn from the service, announced so the mail view's sidebar shows
// the same labels without waiting for the next reload.
import type { Label } from '../../../../types/dedi';

type Listener = (labels: Label[]) => void;

const listeners = new Set<Listener>();

export function announceLabels(labels: readonly Label[]): void {
  for (const listener of [...listeners]) listener([...labels]);
}

export function onLabelsAnnounced(listener: Listener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}
