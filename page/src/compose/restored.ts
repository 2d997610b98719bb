// A message kept locally while it was written, reopened in compose: the prefill the pane is given.
import type { UnsentMessage } from './unsent';

export interface RestoredPrefill {
  restoredUnsent: UnsentMessage;
}

export function restoredPrefill(message: UnsentMessage): RestoredPrefill {
  return { restoredUnsent: message };
}

export function restoredOf(prefill: unknown): UnsentMessage | null {
  if (prefill === null || typeof prefill !== 'object') return null;
  const held = (prefill as Partial<RestoredPrefill>).restoredUnsent;
  return held !== null && typeof held === 'object' ? held : null;
}
