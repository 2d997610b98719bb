// How often new mail is checked, in minutes: stored per device, shared by the watcher
// configuration and the mail view's refresh timer.
import { useSyncExternalStore } from 'react';
import { pageEvents, sendPageEvent } from '../core/pageEvents';

export const CHECK_INTERVAL_KEY = 'velmora.dedi.checkIntervalMinutes';
export const DEFAULT_CHECK_MINUTES = 3;

let remembered: number | null = null;

export function normalizeCheckInterval(value: unknown): number {
  const rounded = Math.round(typeof value === 'number' ? value : Number(value));
  if (!Number.isFinite(rounded)) return DEFAULT_CHECK_MINUTES;
  return Math.min(30, Math.max(1, rounded));
}

export function checkIntervalMinutes(): number {
  try {
    const stored = window.localStorage.getItem(CHECK_INTERVAL_KEY);
    if (stored !== null) return normalizeCheckInterval(stored.trim() === '' ? NaN : stored);
  } catch {
    // Unreadable storage counts as nothing stored.
  }
  return remembered ?? DEFAULT_CHECK_MINUTES;
}

export function setCheckIntervalMinutes(value: unknown): number {
  const minutes = normalizeCheckInterval(value);
  remembered = minutes;
  try {
    window.localStorage.setItem(CHECK_INTERVAL_KEY, String(minutes));
  } catch {
    // Kept in memory for this page's life.
  }
  sendPageEvent(pageEvents.checkInterval, { minutes });
  return minutes;
}

function subscribe(onChange: () => void): () => void {
  window.addEventListener(pageEvents.checkInterval, onChange);
  window.addEventListener('storage', onChange);
  return () => {
    window.removeEventListener(pageEvents.checkInterval, onChange);
    window.removeEventListener('storage', onChange);
  };
}

export function useCheckIntervalMinutes(): number {
  return useSyncExternalStore(subscribe, checkIntervalMinutes, checkIntervalMinutes);
}

export function resetCheckIntervalForTests(): void {
  remembered = null;
}
