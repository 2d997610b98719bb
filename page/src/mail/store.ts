// The mail view's state and the store the component subscribes to. The state is replaced, never
// changed in place, so a snapshot the component holds stays as it was rendered.
import type { Folder, Label, Message, MessageSummary, Quota, User } from '../../../types/dedi';
import type { AccountSummary } from '../api/api';
import type { ListFilter } from '../api/cache';
import type { Row } from './listRules';
import type { MailView, SettingsTab } from '../core/routes';
import type { ComposeMode } from '../core/titles';

export interface ComposeState {
  mode: ComposeMode;
  prefill: unknown;
}

export type OpenMessage = Message | { error: true };

export interface ConfirmationRequest {
  kind: 'delete' | 'spam' | 'unjunk' | 'bulk-spam' | 'bulk-trash' | 'bulk-delete';
  uid?: number;
  // The folder of the one message asked about (two folders can share a uid in mixed views).
  folder?: string;
  // How many selected messages a bulk question was about; the selection empties while it runs.
  count?: number;
}

export type MailUser = Partial<User> & { email: string };

export interface MailState {
  folders: Folder[];
  labels: Label[];
  currentFolder: string;
  filter: ListFilter;
  page: number;
  messages: Row[];
  totalPages: number;
  total: number;
  unreadCount: number;
  listLoading: boolean;
  // The latest load of the first page failed and there is nothing to show.
  loadFailed: boolean;
  // The next page could not be loaded; the page number stays until it is.
  pageFailed: boolean;
  selectedUid: number | null;
  // The folder of the open (or opening) message.
  selectedFolder: string | null;
  openMessage: OpenMessage | null;
  messageLoading: boolean;
  threadMessages: MessageSummary[] | null;
  pendingUuid: string | null;
  compose: ComposeState | null;
  view: MailView;
  settingsTab: SettingsTab;
  searchText: string;
  selectedUids: ReadonlySet<number>;
  refreshing: boolean;
  user: MailUser | null;
  accounts: AccountSummary[];
  quota: Quota | null;
  cleanupOpen: boolean;
  confirmation: ConfirmationRequest | null;
  confirmationBusy: boolean;
}

// What nothing is open looks like: every field that belongs to the open (or opening) message.
export const NOTHING_OPEN = {
  selectedUid: null,
  selectedFolder: null,
  openMessage: null,
  threadMessages: null,
  messageLoading: false,
} as const satisfies Partial<MailState>;

export class Store<S extends object> {
  private readonly listeners = new Set<() => void>();

  constructor(private current: S) {}

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly getState = (): S => this.current;

  get state(): S {
    return this.current;
  }

  set(patch: Partial<S>): void {
    this.current = { ...this.current, ...patch };
    for (const listener of this.listeners) listener();
  }

  // The whole state anew (another account): listeners hear it once.
  replace(state: S): void {
    this.current = state;
    for (const listener of this.listeners) listener();
  }
}
