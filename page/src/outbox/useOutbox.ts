// The outbox as screens see it.
import { useSyncExternalStore } from 'react';
import { outbox, type OutboxSnapshot } from './outbox';

export function useOutbox(): OutboxSnapshot {
  return useSyncExternalStore(outbox.subscribe, outbox.getSnapshot, outbox.getSnapshot);
}
