// What compose hands the outbox, and what the outbox keeps of each message.
import type { UnsentMessage } from './unsent';

// The send request's form fields, in order, as compose builds them.
export type SendFields = [name: string, value: string][];

// How the pane looked when Send was pressed: what Undo, or Edit in the outbox, brings back.
export interface ComposeRestore {
  unsent: UnsentMessage;
  signatureChoice: string | null;
  showCc: boolean;
  showBcc: boolean;
}

export interface OutgoingMessage {
  /** The mailbox that sends it: the pane's, whichever is active meanwhile. */
  accountId: string;
  fields: SendFields;
  files: readonly File[];
  /** Deleted on the same mailbox once the service has confirmed the send. */
  draftId: number | null;
  restore: ComposeRestore;
}

export interface AttachmentInfo {
  name: string;
  type: string;
  size: number;
}

export type EntryState =
  /** Waiting for its time (the undo delay, or the next try after a failure). */
  | 'queued'
  /** Being sent now. */
  | 'sending'
  /** Refused by the service: it waits for the user (edit or delete), never retried by itself. */
  | 'refused';

// One message of the outbox as it is kept (the attachments' bytes are kept beside it, by index).
export interface OutboxEntry {
  id: string;
  accountId: string;
  /** For the user only: the mailbox it goes from. */
  accountEmail: string;
  fields: SendFields;
  attachments: AttachmentInfo[];
  draftId: number | null;
  /** The Message-ID the message is sent with: how a send whose answer was lost is recognised. */
  messageId: string;
  restore: ComposeRestore;
  createdAt: number;
  /** Not sent before this time (the undo delay; later, the next try). */
  sendAt: number;
  state: EntryState;
  attempts: number;
  /** A try ended without an answer, so the service may have sent it: it is looked for first. */
  uncertain: boolean;
  /** The last failure's text, for the user. */
  failure: string;
}
