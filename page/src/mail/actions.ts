// What the user does to mail, single and in bulk. Every action changes the view at once, sends its
// request after one yield to the event loop, and on failure logs one line and reloads what it
// touched from the service, so the view never keeps a change the service refused.
import type { Message } from '../../../types/dedi';
import { FAVORITES, folderNameByRole } from '../core/folders';
import { rowFolder, type Row } from './listRules';
import { isAbortError } from '../api/request';
import type { MailDeps } from './context';
import type { MailController } from './mailController';
import type { ConfirmationRequest, OpenMessage } from './store';

const FLAGGED = '\\Flagged';

export interface ActionApi {
  deleteMessages(folder: string, uids: number[]): Promise<unknown>;
  deleteDraft(id: number): Promise<unknown>;
  moveMessages(folder: string, uids: number[], target: string): Promise<unknown>;
  markSpam(folder: string, uids: number[], spam: boolean): Promise<unknown>;
  markRead(folder: string, uids: number[], read: boolean): Promise<unknown>;
  flagMessages(folder: string, uids: number[], add: string[], remove: string[]): Promise<unknown>;
  blockSender(email: string): Promise<{ warning?: string } | null>;
}

interface Found {
  row: Row | null;
  folder: string;
  unread: boolean;
  selected: boolean;
  flagged: boolean;
}

type RemovalKind = 'delete' | 'move' | 'spam' | 'unjunk';

export class MailActions {
  constructor(
    private readonly mail: MailController,
    private readonly api: ActionApi,
    private readonly deps: Pick<MailDeps, 'log' | 'sleep'>,
  ) {}

  private get state() {
    return this.mail.state;
  }

  private openMessage(): Message | null {
    const open = this.state.openMessage;
    return open && !('error' in open) ? (open as Message) : null;
  }

  // The message by folder and uid: in mixed views (favourites, labels) two folders can share a uid.
  // Without a folder named, the open message's folder is meant when it has that uid.
  private find(uid: number, givenFolder?: string | null): Found | null {
    const state = this.state;
    const listFolder = state.currentFolder;
    const openHere = state.selectedUid === uid ? state.selectedFolder : null;
    const wanted = givenFolder || openHere;
    const row = state.messages.find((r) => r.uid === uid && (!wanted || rowFolder(r, listFolder) === wanted)) ?? null;
    const open = this.openMessage();
    const openMatches = open?.uid === uid && (!wanted || !openHere || openHere === wanted);
    if (!row && !openMatches) return null;
    const folder = row ? rowFolder(row, listFolder) : wanted || open?.folder || listFolder;
    const source = row ?? open;
    const resolved = folder === FAVORITES ? listFolder : folder;
    return {
      row,
      folder: resolved,
      unread: source ? !source.isRead : false,
      selected: state.selectedUid === uid && (!openHere || openHere === resolved),
      flagged: source?.isFlagged === true,
    };
  }

  private trash(): string {
    return folderNameByRole(this.state.folders, 'trash');
  }
  private junk(): string {
    return folderNameByRole(this.state.folders, 'junk');
  }
  private inbox(): string {
    return folderNameByRole(this.state.folders, 'inbox');
  }

  private yieldOnce(): Promise<void> {
    return this.deps.sleep(0);
  }

  // Brings the list, the counts and the folders back in line with the service.
  private resync(folders: readonly string[]): void {
    const involved = new Set([this.state.currentFolder, ...folders]);
    for (const folder of involved) this.mail.invalidateLists(folder);
    const text = this.state.searchText;
    if (text !== '') void this.mail.search(text);
    else void this.mail.loadList({ silent: true });
    void this.mail.loadFolders();
  }

  private fail(text: string, error: unknown): void {
    if (!isAbortError(error)) this.deps.log(text, error);
  }

  // --- confirmations ---------------------------------------------------------------------------------

  ask(request: ConfirmationRequest): void {
    if (request.kind.startsWith('bulk-')) {
      const count = this.state.selectedUids.size;
      if (count === 0) return;
      // The question keeps its number: the selection empties as soon as the action starts.
      this.mail.setConfirmation({ ...request, count });
      return;
    }
    this.mail.setConfirmation(request);
  }

  cancelConfirmation(): void {
    if (this.state.confirmationBusy) return;
    this.mail.setConfirmation(null);
  }

  async confirm(): Promise<void> {
    const request = this.state.confirmation;
    if (!request || this.state.confirmationBusy) return;
    this.mail.setConfirmation(request, true);
    try {
      switch (request.kind) {
        case 'delete':
        case 'spam':
        case 'unjunk':
          if (request.uid !== undefined) await this.remove(request.uid, request.kind, undefined, request.folder);
          break;
        case 'bulk-delete':
          await this.bulkRemove('delete');
          break;
        case 'bulk-trash':
          await this.bulkRemove('trash');
          break;
        case 'bulk-spam':
          await this.bulkRemove('spam');
          break;
      }
    } finally {
      this.mail.setConfirmation(null);
    }
  }

  // --- one message -----------------------------------------------------------------------------------

  move(uid: number, target: string, folder?: string): Promise<void> {
    return this.remove(uid, 'move', target, folder);
  }

  private async remove(uid: number, kind: RemovalKind, givenTarget?: string, folder?: string): Promise<void> {
    const found = this.find(uid, folder);
    if (!found) return;
    const target =
      kind === 'spam' ? this.junk() : kind === 'unjunk' ? this.inbox() : kind === 'move' ? (givenTarget ?? '') : null;
    if (kind === 'move' && !target) return;
    const shown: OpenMessage | null = found.selected ? this.state.openMessage : null;
    const currentBefore = this.state.currentFolder;
    const listFolder = this.state.currentFolder;
    const isThis = (row: Row) =>
      row.uid === uid && rowFolder(row, listFolder) === (found.row ? rowFolder(found.row, listFolder) : found.folder);
    const present = this.state.messages.some(isThis) || found.selected;
    this.mail.applyListChange((rows) => rows.filter((row) => !isThis(row)), present ? -1 : 0, found.unread ? -1 : 0);
    if (found.unread) this.mail.adjustFolderUnread(found.folder, -1);
    if (found.unread && target && target !== found.folder) this.mail.adjustFolderUnread(target, 1);
    if (this.state.selectedUids.has(uid) && found.row) {
      const next = new Set(this.state.selectedUids);
      next.delete(uid);
      this.mail.setSelectedUids(next);
    }
    if (found.selected) this.mail.closeForAction();
    const sameOpen = this.mail.messageTurn();
    const invalidated = kind === 'delete' ? this.trash() : (target as string);
    this.mail.invalidateLists(invalidated);
    if (found.folder !== this.state.currentFolder) this.mail.invalidateLists(found.folder);
    await this.yieldOnce();
    try {
      if (kind === 'delete') {
        const draftId = found.row?.id;
        if (found.row?.isDraft && typeof draftId === 'number') await this.api.deleteDraft(draftId);
        else await this.api.deleteMessages(found.folder, [uid]);
      } else if (kind === 'move') await this.api.moveMessages(found.folder, [uid], target as string);
      else await this.api.markSpam(found.folder, [uid], kind === 'spam');
      void this.mail.loadFolders();
    } catch (error) {
      const texts = {
        delete: 'Delete failed',
        move: 'Move failed',
        spam: 'Mark spam failed',
        unjunk: 'Not spam failed',
      };
      this.fail(texts[kind], error);
      // The message comes back only when nothing else was opened meanwhile and the folder is the same.
      if (shown && this.state.currentFolder === currentBefore && sameOpen() && this.state.selectedUid === null) {
        this.mail.showMessageAgain(shown, uid, found.folder);
      }
      this.resync([found.folder, invalidated]);
    }
  }

  // The question names the message's folder, found now: by the time it is answered another
  // message may be open.
  private askAbout(kind: 'delete' | 'spam' | 'unjunk', uid: number, folder?: string): void {
    const found = this.find(uid, folder);
    this.ask({ kind, uid, ...(found ? { folder: found.folder } : folder ? { folder } : {}) });
  }

  delete(uid: number, folder?: string): void {
    this.askAbout('delete', uid, folder);
  }
  markSpam(uid: number, folder?: string): void {
    this.askAbout('spam', uid, folder);
  }
  notSpam(uid: number, folder?: string): void {
    this.askAbout('unjunk', uid, folder);
  }

  async markRead(uid: number, read: boolean, givenFolder?: string): Promise<void> {
    const found = this.find(uid, givenFolder);
    const folder = found?.folder ?? givenFolder ?? this.state.currentFolder;
    const open = found?.selected ? this.openMessage() : null;
    const before = open ? open.isRead : null;
    const changed = this.mail.markRowsRead(folder, [uid], read);
    const openChanged = before !== null && before !== read;
    if (changed > 0 || openChanged) this.mail.adjustFolderUnread(folder, read ? -1 : 1);
    if (open) this.mail.setOpenMessage({ ...open, isRead: read });
    await this.yieldOnce();
    try {
      await this.api.markRead(folder, [uid], read);
      void this.mail.loadFolders();
    } catch (error) {
      this.fail('Mark read failed', error);
      const now = this.openMessage();
      if (before !== null && now?.uid === uid && this.state.selectedFolder === folder) {
        this.mail.setOpenMessage({ ...now, isRead: before });
      }
      this.resync([folder]);
    }
  }

  async toggleStar(uid: number, givenFolder?: string): Promise<void> {
    const found = this.find(uid, givenFolder);
    if (!found) return;
    const flag = !found.flagged;
    this.applyFlag([{ uid, folder: found.folder }], flag, found.selected);
    if (this.state.currentFolder !== FAVORITES) this.mail.invalidateLists(FAVORITES);
    const open = found.selected ? this.openMessage() : null;
    const before = open ? open.isFlagged : null;
    await this.yieldOnce();
    try {
      await this.api.flagMessages(found.folder, [uid], flag ? [FLAGGED] : [], flag ? [] : [FLAGGED]);
    } catch (error) {
      this.fail('Toggle star failed', error);
      const now = this.openMessage();
      if (before !== null && now?.uid === uid && this.state.selectedFolder === found.folder) {
        this.mail.setOpenMessage({ ...now, isFlagged: before });
      }
      this.resync([found.folder]);
    }
  }

  // These rows (by folder and uid) and, when `openToo`, the open message take the flag; unstarring
  // in the favourites view removes the rows.
  private applyFlag(messages: readonly { uid: number; folder: string }[], flag: boolean, openToo: boolean): void {
    const listFolder = this.state.currentFolder;
    const key = (uid: number, folder: string) => `${folder}\u0000${uid}`;
    const wanted = new Set(messages.map((m) => key(m.uid, m.folder)));
    const hit = (row: Row) => wanted.has(key(row.uid, rowFolder(row, listFolder)));
    const favorites = listFolder === FAVORITES;
    const removed = favorites && !flag ? this.state.messages.filter(hit).length : 0;
    this.mail.applyListChange(
      (rows) =>
        removed > 0
          ? rows.filter((row) => !hit(row))
          : rows.map((row) => (hit(row) && row.isFlagged !== flag ? { ...row, isFlagged: flag } : row)),
      -removed,
    );
    const open = this.openMessage();
    if (open && openToo) this.mail.setOpenMessage({ ...open, isFlagged: flag });
  }

  async blockSender(address: string): Promise<void> {
    await this.yieldOnce();
    try {
      const answer = await this.api.blockSender(address);
      if (answer && typeof answer.warning === 'string' && answer.warning !== '') {
        this.deps.log(`Block sender: ${answer.warning}`);
      }
    } catch (error) {
      this.fail('Block sender failed', error);
    }
  }

  // --- the selection ---------------------------------------------------------------------------------

  // The selected loaded rows, grouped by their folder.
  private selection(): { rows: Row[]; byFolder: Map<string, Row[]> } {
    const state = this.state;
    const rows = state.messages.filter((row) => state.selectedUids.has(row.uid));
    const byFolder = new Map<string, Row[]>();
    for (const row of rows) {
      const folder = rowFolder(row, state.currentFolder);
      byFolder.set(folder, [...(byFolder.get(folder) ?? []), row]);
    }
    return { rows, byFolder };
  }

  private clearSelection(closeOpen: boolean): void {
    const selected = this.state.selectedUids;
    this.mail.setSelectedUids(new Set());
    const open = this.state.selectedUid;
    if (closeOpen && open !== null && selected.has(open)) this.mail.closeForAction();
  }

  private removeRows(rows: readonly Row[], target: string | null): void {
    const listFolder = this.state.currentFolder;
    const gone = new Set(rows.map((row) => `${rowFolder(row, listFolder)}\u0000${row.uid}`));
    const unread = rows.filter((row) => !row.isRead);
    this.mail.applyListChange(
      (list) => list.filter((row) => !gone.has(`${rowFolder(row, listFolder)}\u0000${row.uid}`)),
      -rows.length,
      -unread.length,
    );
    const perFolder = new Map<string, number>();
    for (const row of unread) {
      const folder = rowFolder(row, listFolder);
      perFolder.set(folder, (perFolder.get(folder) ?? 0) + 1);
    }
    for (const [folder, count] of perFolder) this.mail.adjustFolderUnread(folder, -count);
    if (target) {
      const arriving = unread.filter((row) => rowFolder(row, listFolder) !== target).length;
      if (arriving > 0) this.mail.adjustFolderUnread(target, arriving);
    }
  }

  private async bulkRemove(kind: 'delete' | 'trash' | 'spam'): Promise<void> {
    const { rows, byFolder } = this.selection();
    const target = kind === 'trash' ? this.trash() : kind === 'spam' ? this.junk() : null;
    this.clearSelection(true);
    if (rows.length === 0) return;
    this.removeRows(rows, target);
    const trash = this.trash();
    this.mail.invalidateLists(target ?? trash);
    if (kind === 'delete') for (const folder of byFolder.keys()) this.mail.invalidateLists(folder);
    await this.yieldOnce();
    const requests: Promise<unknown>[] = [];
    for (const [folder, list] of byFolder) {
      const drafts = kind === 'spam' ? [] : list.filter((row) => row.isDraft && typeof row.id === 'number');
      const uids = list.filter((row) => !drafts.includes(row)).map((row) => row.uid);
      for (const draft of drafts) requests.push(this.api.deleteDraft(draft.id as number));
      if (uids.length === 0) continue;
      if (kind === 'delete') requests.push(this.api.deleteMessages(folder, uids));
      else if (kind === 'trash') requests.push(this.api.moveMessages(folder, uids, target as string));
      else requests.push(this.api.markSpam(folder, uids, true));
    }
    try {
      await Promise.all(requests);
      void this.mail.loadFolders();
    } catch (error) {
      const texts = { delete: 'Bulk delete failed', trash: 'Bulk trash failed', spam: 'Bulk spam failed' };
      this.fail(texts[kind], error);
      this.resync([...byFolder.keys(), target ?? trash]);
    }
  }

  bulkDelete(): void {
    this.ask({ kind: 'bulk-delete' });
  }
  bulkTrash(): void {
    this.ask({ kind: 'bulk-trash' });
  }
  bulkSpam(): void {
    this.ask({ kind: 'bulk-spam' });
  }

  async bulkMove(target: string): Promise<void> {
    const { rows } = this.selection();
    const listFolder = this.state.currentFolder;
    const moving = rows.filter((row) => rowFolder(row, listFolder) !== target);
    this.clearSelection(moving.length > 0);
    if (moving.length === 0) return;
    this.removeRows(moving, target);
    const byFolder = new Map<string, number[]>();
    for (const row of moving) {
      const folder = rowFolder(row, listFolder);
      byFolder.set(folder, [...(byFolder.get(folder) ?? []), row.uid]);
    }
    this.mail.invalidateLists(target);
    for (const folder of byFolder.keys()) this.mail.invalidateLists(folder);
    await this.yieldOnce();
    try {
      await Promise.all([...byFolder].map(([folder, uids]) => this.api.moveMessages(folder, uids, target)));
      void this.mail.loadFolders();
    } catch (error) {
      this.fail('Bulk move failed', error);
      this.resync([...byFolder.keys(), target]);
    }
  }

  async bulkMarkRead(read: boolean): Promise<void> {
    const { byFolder } = this.selection();
    const selectedOpen = this.state.selectedUid !== null && this.state.selectedUids.has(this.state.selectedUid);
    this.clearSelection(false);
    const requests: [string, number[]][] = [];
    for (const [folder, rows] of byFolder) {
      const uids = rows.map((row) => row.uid);
      const changed = this.mail.markRowsRead(folder, uids, read);
      if (changed > 0) this.mail.adjustFolderUnread(folder, read ? -changed : changed);
      requests.push([folder, uids]);
    }
    const open = this.openMessage();
    if (selectedOpen && open) this.mail.setOpenMessage({ ...open, isRead: read });
    if (requests.length === 0) return;
    await this.yieldOnce();
    try {
      await Promise.all(requests.map(([folder, uids]) => this.api.markRead(folder, uids, read)));
      void this.mail.loadFolders();
    } catch (error) {
      this.fail('Bulk read update failed', error);
      this.resync(requests.map(([folder]) => folder));
    }
  }

  async bulkStar(flag: boolean): Promise<void> {
    const { rows, byFolder } = this.selection();
    const selectedOpen = this.state.selectedUid !== null && this.state.selectedUids.has(this.state.selectedUid);
    this.clearSelection(false);
    if (rows.length === 0) return;
    const listFolder = this.state.currentFolder;
    this.applyFlag(
      rows.map((row) => ({ uid: row.uid, folder: rowFolder(row, listFolder) })),
      flag,
      selectedOpen,
    );
    this.mail.invalidateLists(FAVORITES);
    await this.yieldOnce();
    try {
      await Promise.all(
        [...byFolder].map(([folder, list]) =>
          this.api.flagMessages(
            folder,
            list.map((row) => row.uid),
            flag ? [FLAGGED] : [],
            flag ? [] : [FLAGGED],
          ),
        ),
      );
    } catch (error) {
      this.fail('Bulk star failed', error);
      this.resync([...byFolder.keys()]);
    }
  }
}
