// A message reopened in compose: from the unsent journal (a crash, a quit, a pane closed some other
// way), or taken back from the outbox by Undo. The prefill the pane is given carries the message;
// what only memory can hold (the files, the signature choice, the rows shown) comes with an undo.
import type { UnsentMessage } from './unsent';

export interface RestoredPrefill {
  restoredUnsent: UnsentMessage;
  files?: readonly File[];
  signatureChoice?: string | null;
  showCc?: boolean;
  showBcc?: boolean;
}

export function restoredPrefill(
  message: UnsentMessage,
  extra: Omit<RestoredPrefill, 'restoredUnsent'> = {},
): RestoredPrefill {
  return { restoredUnsent: message, ...extra };
}

export function restoredOf(prefill: unknown): RestoredPrefill | null {
  if (prefill === null || typeof prefill !== 'object') return null;
  const held = (prefill as Partial<RestoredPrefill>).restoredUnsent;
  return held !== null && typeof held === 'object' ? (prefill as RestoredPrefill) : null;
}
