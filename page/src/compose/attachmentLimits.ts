// What may be attached: no file over the service's limit for one attachment, and no more in all
// than it takes in one message. Both limits come from the deployment; files are refused when they
// are added, with their names, never after an upload.
import { maxAttachmentBytes, maxTotalAttachmentBytes } from '../core/config';
import { tk, translate } from '../core/locale';
import { formatAttachmentSize } from '../reading/links';

/** A file, or what is known of one that never reached the page (the shell left it out of a drop). */
export type Attachable = File | { name: string; size: number };

export const TOO_LARGE = tk('"{name}" is larger than {limit}, the most one attachment may be, and was not attached.');
export const NO_ROOM = tk(
  '"{name}" ({size}) was not attached: attachments may hold {limit} in all, and {room} is left.',
);
export const NOT_READ = tk('"{name}" could not be read and was not attached.');

export function attachedBytes(files: readonly { size: number }[]): number {
  return files.reduce((sum, file) => sum + file.size, 0);
}

// The room left for attachments, never below 0.
export function attachmentRoom(files: readonly { size: number }[]): number {
  return Math.max(0, maxTotalAttachmentBytes() - attachedBytes(files));
}

// Takes `incoming` in order while each fits; the rest are refused with a text naming them.
export function attachmentCheck(
  current: readonly { size: number }[],
  incoming: readonly Attachable[],
): { accepted: File[]; refusals: string[] } {
  const perFile = maxAttachmentBytes();
  const total = maxTotalAttachmentBytes();
  let used = attachedBytes(current);
  const accepted: File[] = [];
  const refusals: string[] = [];
  for (const file of incoming) {
    if (file.size > perFile) {
      refusals.push(translate(TOO_LARGE, { name: file.name, limit: formatAttachmentSize(perFile) }));
    } else if (used + file.size > total) {
      refusals.push(
        translate(NO_ROOM, {
          name: file.name,
          size: formatAttachmentSize(file.size),
          limit: formatAttachmentSize(total),
          room: formatAttachmentSize(Math.max(0, total - used)),
        }),
      );
    } else if (!(file instanceof File)) {
      refusals.push(translate(NOT_READ, { name: file.name }));
    } else {
      accepted.push(file);
      used += file.size;
    }
  }
  return { accepted, refusals };
}
