// Rules for the rows of a list: identity by (folder, uid), merging later pages, the selected
// message kept in view when a fresh first page lacks it, and new mail put in front.
import type { Message, MessageSummary } from '../../../types/dedi';

export type Row = MessageSummary;

// A row without its own folder belongs to the list's folder.
export function rowFolder(row: Pick<Row, 'folder'>, listFolder: string): string {
  return typeof row.folder === 'string' && row.folder !== '' ? row.folder : listFolder;
}

function rowId(row: Row, listFolder: string): string {
  return `${rowFolder(row, listFolder)}\u0000${row.uid}`;
}

// Every existing row stays; the answer's rows not yet present are appended in its order.
export function mergeRows(existing: readonly Row[], incoming: readonly Row[], listFolder: string): Row[] {
  const present = new Set(existing.map((row) => rowId(row, listFolder)));
  const out = existing.slice();
  for (const row of incoming) {
    const id = rowId(row, listFolder);
    if (present.has(id)) continue;
    present.add(id);
    out.push(row);
  }
  return out;
}

// The answer's rows the list lacks, in front of the list.
export function prependMissing(existing: readonly Row[], incoming: readonly Row[], listFolder: string): Row[] {
  const present = new Set(existing.map((row) => rowId(row, listFolder)));
  const fresh = incoming.filter((row) => !present.has(rowId(row, listFolder)));
  return fresh.length > 0 ? [...fresh, ...existing] : existing.slice();
}

export function hasRow(rows: readonly Row[], uid: number, folder: string, listFolder: string): boolean {
  return rows.some((row) => row.uid === uid && rowFolder(row, listFolder) === folder);
}

// A list row standing for an opened message that the list does not show.
export function rowFromMessage(message: Message, folder: string): Row {
  return {
    uid: message.uid,
    uuid: message.uuid,
    folder,
    subject: message.subject,
    from: message.from,
    to: message.to,
    date: message.date,
    isRead: true,
    isFlagged: message.isFlagged,
    hasAttachments: message.hasAttachments,
    contentPreview: message.contentPreview,
    size: message.size,
  };
}

// A fresh first page; the open message stays when the answer lacks it (read under the Unread
// filter, say), so the reading pane never points at a row that vanished under it. Its own row stays
// where it was, after the nearest row before it that the answer still has, so next and previous
// keep walking the list; a row rebuilt from the open message goes to the top.
export function firstPageKeepingSelected(
  answer: readonly Row[],
  previous: readonly Row[],
  selectedUid: number | null,
  open: Message | null,
  folder: string,
): Row[] {
  if (selectedUid === null || answer.some((row) => row.uid === selectedUid)) return answer.slice();
  const at = previous.findIndex((row) => row.uid === selectedUid);
  const own = previous[at];
  if (own) {
    const answered = new Map(answer.map((row, index) => [rowId(row, folder), index]));
    for (let i = at - 1; i >= 0; i--) {
      const before = answered.get(rowId(previous[i] as Row, folder));
      if (before !== undefined) return [...answer.slice(0, before + 1), own, ...answer.slice(before + 1)];
    }
    return [own, ...answer];
  }
  if (open && open.uid === selectedUid) return [rowFromMessage(open, folder), ...answer];
  return answer.slice();
}

export function clampCount(value: number): number {
  return Number.isFinite(value) && value > 0 ? value : 0;
}
