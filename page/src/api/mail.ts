// Mail calls: folders, lists, messages, threads, search, the actions on messages, drafts, labels,
// and later sending and snoozing. Reads cache into the account that was active when they started.
import { array } from 'valibot';
import type {
  DraftSaveRequest,
  DraftSaveResponse,
  Draft,
  Folder,
  Label,
  ListPage,
  Message,
  MessageError,
  MessageLabel,
  MessageSummary,
  ScheduledMessage,
  SearchResult,
  SnoozedMessage,
} from '../../../types/dedi';
import * as S from '../../../types/schemas';
import {
  activeAccountKey,
  dropMessageBodies,
  invalidateCachedLists,
  removeLabel,
  saveFolders,
  saveLabels,
  saveList,
  saveMessageBody,
  upsertLabel,
} from './cache';
import { get, query, send } from './calls';
import { sendMessage } from './request';

const Folders = array(S.Folder);
const Summaries = array(S.MessageSummary);
const Drafts = array(S.Draft);
const Labels = array(S.Label);
const MessageLabels = array(S.MessageLabel);
const ScheduledList = array(S.ScheduledMessage);
const SnoozedList = array(S.SnoozedMessage);

export interface DraftInput extends Omit<DraftSaveRequest, 'id'> {
  id?: number | null;
}

export const mailApi = {
  // The folder tree, cached for the account active when asked.
  async fetchFolders(): Promise<Folder[] | null> {
    const account = activeAccountKey();
    const folders = await get('/folders', Folders);
    if (folders) saveFolders(folders, account);
    return folders;
  },

  async getMessages(folder = 'INBOX', page = 1, filter = ''): Promise<ListPage | null> {
    const account = activeAccountKey();
    const result = await get(
      `/messages${query([
        ['folder', folder],
        ['page', page],
        ['filter', filter || null],
      ])}`,
      S.ListPage,
    );
    if (page === 1 && result) saveList(folder, filter || 'all', result, account);
    return result;
  },

  async getMessage(uid: number, folder = 'INBOX', safe = true): Promise<Message | MessageError | null> {
    const account = activeAccountKey();
    const message = await get(
      `/message/${uid}${query([
        ['folder', folder],
        ['safe', safe ? '1' : '0'],
      ])}`,
      S.MessageOrError,
    );
    if (message && !(message as MessageError).error) saveMessageBody(folder, uid, message as Message, account);
    return message;
  },

  async getMessageByUuid(uuid: string, folder = '', safe = true): Promise<Message | MessageError | null> {
    const account = activeAccountKey();
    const message = await get(
      `/message/uuid/${encodeURIComponent(uuid)}${query([
        ['safe', safe ? '1' : '0'],
        ['folder', folder || null],
      ])}`,
      S.MessageOrError,
    );
    if (message && !(message as MessageError).error) {
      const found = message as Message;
      saveMessageBody(found.folder || folder, found.uid, found, account);
    }
    return message;
  },

  getThread(uid: number, folder = 'INBOX'): Promise<MessageSummary[] | null> {
    return get(`/message/${uid}/thread${query([['folder', folder]])}`, Summaries);
  },

  search(text: string, folder = 'INBOX'): Promise<SearchResult | null> {
    return get(
      `/search${query([
        ['q', text],
        ['folder', folder],
      ])}`,
      S.SearchResult,
    );
  },

  async moveMessages(folder: string, uids: number[], target: string): Promise<unknown> {
    const answer = await send('POST', '/action/move', { folder, uids, target });
    invalidateCachedLists(folder);
    invalidateCachedLists(target);
    dropMessageBodies(folder, uids);
    return answer;
  },

  async deleteMessages(folder: string, uids: number[]): Promise<unknown> {
    const answer = await send('POST', '/action/delete', { folder, uids });
    invalidateCachedLists(folder);
    dropMessageBodies(folder, uids);
    return answer;
  },

  async flagMessages(
    folder: string,
    uids: number[],
    addFlags: string[] = [],
    removeFlags: string[] = [],
  ): Promise<unknown> {
    const answer = await send('POST', '/action/flag', { folder, uids, add_flags: addFlags, remove_flags: removeFlags });
    invalidateCachedLists('__favorites');
    return answer;
  },

  async markSpam(folder: string, uids: number[], spam = true): Promise<unknown> {
    const answer = await send('POST', '/action/spam', { folder, uids, spam });
    invalidateCachedLists(folder);
    dropMessageBodies(folder, uids);
    return answer;
  },

  markRead(folder: string, uids: number[], read = true): Promise<unknown> {
    return send('POST', '/action/read', { folder, uids, read });
  },

  saveDraft(draft: DraftInput): Promise<DraftSaveResponse | null> {
    return send(
      'POST',
      '/draft',
      {
        id: draft.id ?? null,
        to: draft.to,
        cc: draft.cc,
        bcc: draft.bcc,
        subject: draft.subject,
        htmlBody: draft.htmlBody,
        body: draft.body,
        syncImap: draft.syncImap,
      },
      S.DraftSaveResponse,
    );
  },

  getDraft(id: number): Promise<Draft | null> {
    return get(`/draft/${id}`, S.Draft);
  },

  deleteDraft(id: number): Promise<unknown> {
    return send('DELETE', `/draft/${id}`);
  },

  listDrafts(): Promise<Draft[] | null> {
    return get('/drafts', Drafts);
  },

  syncMessages(folder = 'INBOX'): Promise<unknown> {
    return send('POST', '/sync', { folder });
  },

  // Labels.
  async getLabels(): Promise<Label[] | null> {
    const account = activeAccountKey();
    const labels = await get('/labels', Labels);
    if (labels) saveLabels(labels, account);
    return labels;
  },
  async createLabel(label: { name: string; color: string }): Promise<Label | null> {
    const created = await send('POST', '/labels', { name: label.name, color: label.color }, S.Label);
    if (created) upsertLabel(created);
    return created;
  },
  async updateLabel(id: number, label: { name: string; color: string }): Promise<Label | null> {
    const updated = await send('PUT', `/labels/${id}`, { name: label.name, color: label.color }, S.Label);
    if (updated) upsertLabel(updated);
    return updated;
  },
  async deleteLabel(id: number): Promise<unknown> {
    const answer = await send('DELETE', `/labels/${id}`);
    removeLabel(id);
    return answer;
  },
  getMessageLabels(folder: string, uid: number): Promise<MessageLabel[] | null> {
    return get(
      `/message-labels${query([
        ['folder', folder],
        ['uid', uid],
      ])}`,
      MessageLabels,
    );
  },
  addMessageLabel(placement: { labelId: number; folder: string; uid: number }): Promise<unknown> {
    return send('POST', '/message-labels', {
      labelId: placement.labelId,
      folder: placement.folder,
      uid: placement.uid,
    });
  },
  removeMessageLabel(id: number): Promise<unknown> {
    return send('DELETE', `/message-labels/${id}`);
  },

  // Scheduled sending and snoozing (offered; no screen calls them yet).
  getScheduled(): Promise<ScheduledMessage[] | null> {
    return get('/scheduled', ScheduledList);
  },
  createScheduled(request: Record<string, unknown>): Promise<unknown> {
    return send('POST', '/scheduled', request);
  },
  cancelScheduled(id: number): Promise<unknown> {
    return send('DELETE', `/scheduled/${id}`);
  },
  getSnoozed(): Promise<SnoozedMessage[] | null> {
    return get('/snooze', SnoozedList);
  },
  snoozeMessage(request: Record<string, unknown>): Promise<unknown> {
    return send('POST', '/snooze', request);
  },
  cancelSnooze(id: number): Promise<unknown> {
    return send('DELETE', `/snooze/${id}`);
  },

  sendMessage,
};
