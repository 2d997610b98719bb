// What the storage card shows for a quota answer: a sentence while nothing is known, else the
// remaining amount and a meter.
import type { Quota, QuotaResponse } from '../../../../types/dedi';
import { tk } from '../../core/locale';

export type StorageState =
  { kind: 'loading' } | { kind: 'failed' } | { kind: 'answered'; answer: QuotaResponse | null };

export type StorageView =
  | { kind: 'text'; text: string; usedBytes?: number }
  | {
      kind: 'meter';
      remainingBytes: number;
      usedBytes: number;
      limitBytes: number;
      percent: number;
      /** Width of the fill in percent: never thinner than a sliver, never past the end. */
      fill: number;
      level: 'normal' | 'warning' | 'critical';
    };

export const STORAGE_TEXTS = {
  loading: tk('Checking usage…'),
  unavailable: tk("Storage usage isn't available for this mailbox right now."),
  failed: tk('Could not read storage usage right now.'),
  noLimit: tk('This mailbox has no storage limit.'),
  usedNoLimit: tk('{used} used · no limit set'),
} as const;

const MIN_FILL = 2;
const WARNING_FROM = 75;
const CRITICAL_FROM = 90;

function finite(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

export function storageLevel(percent: number): 'normal' | 'warning' | 'critical' {
  if (percent >= CRITICAL_FROM) return 'critical';
  if (percent >= WARNING_FROM) return 'warning';
  return 'normal';
}

export function storageView(state: StorageState): StorageView {
  if (state.kind === 'loading') return { kind: 'text', text: STORAGE_TEXTS.loading };
  if (state.kind === 'failed') return { kind: 'text', text: STORAGE_TEXTS.failed };
  const quota: Partial<Quota> | null | undefined = state.answer?.quota;
  if (!quota || typeof quota !== 'object') return { kind: 'text', text: STORAGE_TEXTS.unavailable };
  const used = finite(quota.usedBytes);
  const limit = finite(quota.limitBytes);
  if (limit === null) {
    if (used === null) return { kind: 'text', text: STORAGE_TEXTS.noLimit };
    return { kind: 'text', text: STORAGE_TEXTS.usedNoLimit, usedBytes: used };
  }
  const percent = finite(quota.usedPercent) ?? 0;
  const usedBytes = used ?? 0;
  return {
    kind: 'meter',
    usedBytes,
    limitBytes: limit,
    remainingBytes: finite(quota.remainingBytes) ?? Math.max(0, limit - usedBytes),
    percent,
    fill: Math.min(100, Math.max(MIN_FILL, percent)),
    level: storageLevel(percent),
  };
}
