// Whether mail may load what it names on other servers (remote images, backgrounds, a sender's
// picture). Each such load tells the sender, or the avatar service, that and when the mail was
// read, and from where; so nothing loads until the reader says so. The message frame, the print
// document, the cleaning of quotes and the avatars all ask here, so one rule decides for every
// place mail is shown.
//
// The reader's choices are kept on this device: the switch "Load remote images" for all mail, and
// per account the senders whose images always show (with the account's other local choices; they
// go when the account is removed).
import { useSyncExternalStore } from 'react';
import { readLocal, removeLocal, writeLocal } from '../core/storage';
import { activeAccountId } from '../session/accounts';
import { keepsAccountData } from '../session/accountData';

export const LOAD_REMOTE_IMAGES_KEY = 'velmora.desktop.remoteImages';
export const TRUSTED_SENDERS_KEY = 'velmora.desktop.remoteImages.senders';

type TrustedSenders = Readonly<Record<string, readonly string[]>>;

interface RemoteChoices {
  loadAll: boolean;
  senders: TrustedSenders;
}

export function senderKey(address: string | null | undefined): string {
  return (address ?? '').trim().toLowerCase();
}

function readSenders(): TrustedSenders {
  const text = readLocal(TRUSTED_SENDERS_KEY);
  if (text === null) return {};
  try {
    const value: unknown = JSON.parse(text);
    if (value === null || typeof value !== 'object' || Array.isArray(value)) return {};
    const senders: Record<string, string[]> = {};
    for (const [accountId, list] of Object.entries(value as Record<string, unknown>)) {
      if (!Array.isArray(list)) continue;
      const addresses = list.filter((entry): entry is string => typeof entry === 'string' && senderKey(entry) !== '');
      if (addresses.length > 0) senders[accountId] = [...new Set(addresses.map(senderKey))];
    }
    return senders;
  } catch {
    return {};
  }
}

function readChoices(): RemoteChoices {
  return { loadAll: readLocal(LOAD_REMOTE_IMAGES_KEY) === '1', senders: readSenders() };
}

// Read once and kept: avatars ask for every row of the list.
let choices: RemoteChoices | null = null;
const listeners = new Set<() => void>();

function current(): RemoteChoices {
  if (choices === null) choices = readChoices();
  return choices;
}

function change(next: RemoteChoices): void {
  choices = next;
  for (const listener of [...listeners]) listener();
}

function writeSenders(senders: TrustedSenders): void {
  if (Object.keys(senders).length === 0) removeLocal(TRUSTED_SENDERS_KEY);
  else if (!writeLocal(TRUSTED_SENDERS_KEY, JSON.stringify(senders))) {
    // The choice holds for this session; the next start asks again.
    console.error('velmora: could not store the senders whose images always show');
  }
}

export function subscribeRemoteContent(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** The choices as one value that changes whenever any of them does (for subscribing components). */
export function remoteContentSnapshot(): object {
  return current();
}

/** Re-renders the caller whenever a remote-content choice changes. */
export function useRemoteContentChoices(): void {
  useSyncExternalStore(subscribeRemoteContent, remoteContentSnapshot, remoteContentSnapshot);
}

// The switch "Load remote images"; off on a fresh installation.
export function loadRemoteImages(): boolean {
  return current().loadAll;
}

export function setLoadRemoteImages(on: boolean): void {
  if (!writeLocal(LOAD_REMOTE_IMAGES_KEY, on ? '1' : '0')) {
    console.error('velmora: could not store the remote images switch');
  }
  change({ ...current(), loadAll: on });
}

export function trustedSenders(accountId: string | null = activeAccountId()): readonly string[] {
  if (!accountId) return [];
  return current().senders[accountId] ?? [];
}

export function trustSender(address: string, accountId: string | null = activeAccountId()): void {
  const key = senderKey(address);
  if (!accountId || key === '') return;
  const before = current().senders;
  const list = before[accountId] ?? [];
  if (list.includes(key)) return;
  const senders = { ...before, [accountId]: [...list, key].sort() };
  writeSenders(senders);
  change({ ...current(), senders });
}

export function forgetTrustedSender(address: string, accountId: string | null = activeAccountId()): void {
  const key = senderKey(address);
  const before = current().senders;
  if (!accountId || !(before[accountId] ?? []).includes(key)) return;
  const senders: Record<string, readonly string[]> = { ...before };
  const rest = (before[accountId] ?? []).filter((entry) => entry !== key);
  if (rest.length > 0) senders[accountId] = rest;
  else delete senders[accountId];
  writeSenders(senders);
  change({ ...current(), senders });
}

// The account is gone: so are the senders trusted for it.
export function forgetAccountSenders(accountId: string): void {
  const before = current().senders;
  if (!(accountId in before)) return;
  const senders: Record<string, readonly string[]> = { ...before };
  delete senders[accountId];
  writeSenders(senders);
  change({ ...current(), senders });
}

export function forgetAllTrustedSenders(): void {
  removeLocal(TRUSTED_SENDERS_KEY);
  if (Object.keys(current().senders).length > 0) change({ ...current(), senders: {} });
}

keepsAccountData({ forgetAccount: forgetAccountSenders, forgetAll: forgetAllTrustedSenders });

export interface RemoteContext {
  /** The sender's address: their images show when the reader trusts them. */
  sender?: string | null | undefined;
  /** The account the mail belongs to; the active one when not given. */
  accountId?: string | null | undefined;
  /** Mail the user wrote (Sent, Drafts), which shows as written. */
  ownMail?: boolean;
  /** The reader chose "Show images" for this message while it is open. */
  shownOnce?: boolean;
}

/** Whether mail may load remote content: the switch, or what the reader chose for it. */
export function remoteContentAllowed(context: RemoteContext = {}): boolean {
  if (context.ownMail === true || context.shownOnce === true || loadRemoteImages()) return true;
  const key = senderKey(context.sender);
  if (key === '') return false;
  const accountId = context.accountId === undefined ? activeAccountId() : context.accountId;
  return trustedSenders(accountId).includes(key);
}

// Tests only: forget what was read, so that the next question reads storage again.
export function resetRemoteContentForTests(): void {
  choices = null;
  listeners.clear();
}
