// The free-up-space dialog's rules: selection keys, the sums it shows, the meter, and the deletion
// of the chosen messages folder by folder.
import type { LargeMessage, Quota } from '../../../types/dedi';
import { QUOTA_CRITICAL_PERCENT, QUOTA_WARNING_PERCENT } from '../sidebar/QuotaWarning';

// How many of the largest messages the dialog asks for.
export const LARGE_MESSAGE_LIMIT = 20;
// The meter always shows a sliver, so an almost empty mailbox still reads as a meter.
export const METER_MIN_PERCENT = 2;

// Uids are unique only within a folder: a key names both, split by a character no name holds.
export function messageKey(message: Pick<LargeMessage, 'folder' | 'uid'>): string {
  return `${message.folder}\u0000${message.uid}`;
}

export function toggledSelection(selection: ReadonlySet<string>, key: string): Set<string> {
  const next = new Set(selection);
  if (next.has(key)) next.delete(key);
  else next.add(key);
  return next;
}

// The listed messages that are selected, in list order.
export function selectedMessages(list: readonly LargeMessage[], selection: ReadonlySet<string>): LargeMessage[] {
  return list.filter((message) => selection.has(messageKey(message)));
}

export function totalSize(messages: readonly LargeMessage[]): number {
  return messages.reduce((sum, m) => sum + (typeof m.size === 'number' && Number.isFinite(m.size) ? m.size : 0), 0);
}

export interface FolderDeletion {
  folder: string;
  uids: number[];
}

// One deletion per folder, folders in the order they first appear.
export function deletionsByFolder(messages: readonly LargeMessage[]): FolderDeletion[] {
  const byFolder = new Map<string, number[]>();
  for (const message of messages) {
    const uids = byFolder.get(message.folder);
    if (uids) uids.push(message.uid);
    else byFolder.set(message.folder, [message.uid]);
  }
  return [...byFolder].map(([folder, uids]) => ({ folder, uids }));
}

export type MeterLevel = 'normal' | 'warning' | 'critical';

export interface Meter {
  usedBytes: number;
  limitBytes: number;
  percent: number;
  // Width of the fill, in percent of the track.
  width: number;
  level: MeterLevel;
}

// The meter of a mailbox with a limit; none without one.
export function meterOf(
  quota: Pick<Quota, 'usedBytes' | 'limitBytes' | 'usedPercent'> | null | undefined,
): Meter | null {
  if (!quota || typeof quota.limitBytes !== 'number' || !(quota.limitBytes > 0)) return null;
  const percent = typeof quota.usedPercent === 'number' && Number.isFinite(quota.usedPercent) ? quota.usedPercent : 0;
  const level: MeterLevel =
    percent >= QUOTA_CRITICAL_PERCENT ? 'critical' : percent >= QUOTA_WARNING_PERCENT ? 'warning' : 'normal';
  return {
    usedBytes: quota.usedBytes,
    limitBytes: quota.limitBytes,
    percent,
    width: Math.min(100, Math.max(percent, METER_MIN_PERCENT)),
    level,
  };
}

export interface DeleteService {
  deleteMessages(folder: string, uids: number[]): Promise<unknown>;
}

export type DeletionOutcome =
  | { ok: true }
  | { ok: false; reason: 'failed'; error: unknown; done: string[] }
  | { ok: false; reason: 'stopped'; done: string[] };

// Deletes folder by folder, each request waiting for the one before. The first failure ends it:
// folders already done stay deleted. `goOn` is asked before each folder, so a dialog that went
// away (its mailbox switched or signed out) sends nothing more.
export async function deleteInFolders(
  service: DeleteService,
  deletions: readonly FolderDeletion[],
  goOn: () => boolean = () => true,
): Promise<DeletionOutcome> {
  const done: string[] = [];
  for (const { folder, uids } of deletions) {
    if (!goOn()) return { ok: false, reason: 'stopped', done };
    try {
      await service.deleteMessages(folder, uids);
    } catch (error) {
      return { ok: false, reason: 'failed', error, done };
    }
    done.push(folder);
  }
  return { ok: true };
}

// A message's date in the language's short form; nothing for a date that cannot be read.
export function shortDate(date: string, locale: string): string {
  const when = new Date(date);
  if (Number.isNaN(when.getTime())) return '';
  try {
    return new Intl.DateTimeFormat(locale, { dateStyle: 'short' }).format(when);
  } catch {
    return when.toLocaleDateString();
  }
}
