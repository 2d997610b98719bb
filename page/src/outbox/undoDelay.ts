// How long a sent message waits in the outbox before it goes, so that Undo can take it back: a
// choice of the user's, kept in local storage (off, 5, 10, 20 or 30 seconds; 5 unless chosen).
import { useSyncExternalStore } from 'react';
import { readLocal, writeLocal } from '../core/storage';

export const UNDO_SEND_KEY = 'velmora.desktop.undoSendSeconds';
export const UNDO_SEND_CHOICES = [0, 5, 10, 20, 30] as const;
export const DEFAULT_UNDO_SEND_SECONDS = 5;

const listeners = new Set<() => void>();

export function undoSendSeconds(): number {
  const raw = readLocal(UNDO_SEND_KEY);
  const value = raw === null ? NaN : Number(raw);
  return (UNDO_SEND_CHOICES as readonly number[]).includes(value) ? value : DEFAULT_UNDO_SEND_SECONDS;
}

export function setUndoSendSeconds(seconds: number): void {
  if (!(UNDO_SEND_CHOICES as readonly number[]).includes(seconds)) return;
  if (!writeLocal(UNDO_SEND_KEY, String(seconds))) console.error('velmora: could not keep the undo-send delay');
  for (const listener of [...listeners]) listener();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useUndoSendSeconds(): number {
  return useSyncExternalStore(subscribe, undoSendSeconds, undoSendSeconds);
}
