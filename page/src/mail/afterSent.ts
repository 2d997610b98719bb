// Once the service has confirmed a message of the mailbox shown: the lists it changed (Sent, and
// Drafts when its draft was deleted) are read again. An open compose pane is left alone.
import { folderNameByRole } from '../core/folders';
import type { MailController } from './mailController';

export function refreshAfterSent(mail: MailController, removedDraftId: number | null): void {
  const folders = mail.state.folders;
  if (removedDraftId !== null) {
    mail.invalidateLists(folderNameByRole(folders, 'drafts'));
    if (mail.isDrafts()) {
      const removed = mail.state.messages.filter((row) => row.id === removedDraftId).length;
      if (removed > 0) mail.applyListChange((rows) => rows.filter((row) => row.id !== removedDraftId), -removed);
    }
  }
  mail.invalidateLists(folderNameByRole(folders, 'sent'));
  void mail.loadList({ silent: true });
  void mail.loadFolders();
}
