// The page's side of the native watcher: the unread counts it tells the watcher (and draws on the
// task-bar button where the desktop has no badge of its own), the watcher's configuration and the
// calls that ask it for a poll or the user's attention.
//
// The service's counts lag behind what the user just did: a count the page itself asserts (a
// claim, after reading mail) wins for a few seconds over a higher count read from the service.
// The watcher holds the same claims on its side. Every command here is fire-and-forget: without a
// shell (a plain browser) the page goes on without a watcher.
import type { Folder } from '../../../types/dedi';
import { defaultApiBaseUrl } from '../core/config';
import { translate } from '../core/locale';
import { accountNotifies, desktopNotificationsOn } from './preferences';
import { isListedAccountKey, listAccounts, signedInAccounts } from '../session/accounts';
import { isTokenVaultReading, tokenVaultSettled } from '../session/tokenVault';
import { commandNames, invoke, requestUserAttention } from '../shell/bridge';
import { checkIntervalMinutes } from './checkInterval';
import { desktopPlatform } from './platform';

export const CLAIM_HOLD_MS = 8000;

// The service client's cache sits above this module; it tells here how its folder trees are read.
let cachedFolders: (accountId: string) => readonly Folder[] | null = () => null;

export function readCachedFoldersWith(reader: (accountId: string) => readonly Folder[] | null): void {
  cachedFolders = reader;
}

// The INBOX's unread count in a folder tree: depth first, every folder before its children.
export function inboxUnreadOf(folders: unknown): number {
  if (!Array.isArray(folders) || folders.length === 0) return 0;
  const stack: unknown[] = [...folders].reverse();
  while (stack.length > 0) {
    const folder = stack.pop() as Partial<Folder> | null;
    if (folder === null || typeof folder !== 'object') continue;
    const isInbox =
      folder.role === 'inbox' ||
      (typeof folder.name === 'string' && folder.name.toUpperCase() === 'INBOX') ||
      (typeof folder.displayName === 'string' && folder.displayName.toLowerCase() === 'inbox');
    if (isInbox) {
      const count =
        typeof folder.unreadCount === 'number' && Number.isFinite(folder.unreadCount) ? folder.unreadCount : 0;
      return Math.max(0, count);
    }
    if (Array.isArray(folder.children)) stack.push(...[...folder.children].reverse());
  }
  return 0;
}

function quietly(name: string, args?: Record<string, unknown>): void {
  invoke(name, args).catch(() => {});
}

// ---------------------------------------------------------------------------------------------
// Unread bookkeeping.

const toldUnread = new Map<string, number>();
const unreadClaims = new Map<string, { max: number; until: number }>();

function wholeCount(count: number): number {
  const n = Math.floor(count);
  return Number.isFinite(n) ? Math.max(0, n) : 0;
}

// An account that is no longer signed in has nothing to count: a late answer or event for it
// would otherwise put its count back on the badge.
function counted(accountId: string): boolean {
  return accountId !== '' && isListedAccountKey(accountId);
}

export function sendUnread(accountId: string, count: number): void {
  toldUnread.set(accountId, count);
  quietly(commandNames.watcherSetUnread, { accountId, count });
  void queueBadgeRedraw();
}

export function claimUnread(accountId: string, count: number): void {
  if (!counted(accountId)) return;
  const max = wholeCount(count);
  unreadClaims.set(accountId, { max, until: Date.now() + CLAIM_HOLD_MS });
  sendUnread(accountId, max);
}

export function observeUnread(accountId: string, count: number): void {
  if (!counted(accountId)) return;
  const value = wholeCount(count);
  const claim = unreadClaims.get(accountId);
  if (claim) {
    if (Date.now() > claim.until) unreadClaims.delete(accountId);
    else if (value > claim.max) return;
    else unreadClaims.delete(accountId);
  }
  sendUnread(accountId, value);
}

export function withdrawUnread(accountId: string): void {
  toldUnread.delete(accountId);
  unreadClaims.delete(accountId);
  quietly(commandNames.watcherClearUnread, { accountId });
  void queueBadgeRedraw();
}

export function clearAllUnread(): void {
  toldUnread.clear();
  unreadClaims.clear();
  quietly(commandNames.watcherClearAllUnread);
  void queueBadgeRedraw();
}

export function refreshUnreadFromCaches(): void {
  const listed = listAccounts().map((a) => a.accountId);
  for (const accountId of listed) {
    if (toldUnread.has(accountId)) continue;
    const folders = cachedFolders(accountId);
    if (folders && folders.length > 0) observeUnread(accountId, inboxUnreadOf(folders));
  }
  for (const accountId of [...toldUnread.keys()]) {
    if (!listed.includes(accountId)) withdrawUnread(accountId);
  }
  void queueBadgeRedraw();
}

export function unreadTotal(): number {
  let total = 0;
  for (const { accountId } of listAccounts()) {
    if (toldUnread.has(accountId)) {
      const told = toldUnread.get(accountId);
      total += typeof told === 'number' && Number.isFinite(told) ? told : 0;
    } else {
      total += inboxUnreadOf(cachedFolders(accountId));
    }
  }
  return total;
}

// ---------------------------------------------------------------------------------------------
// The overlay icon on the task-bar button. Only Windows has one; the watcher keeps the dock or
// launcher badge itself elsewhere.

export function overlayText(total: number): string {
  if (total <= 0) return '';
  if (total > 99) return '99+';
  if (total >= 10) return '9+';
  return String(total);
}

const BADGE_SIZE = 32;

function fontFor(text: string): string {
  const size = text.length > 2 ? 11 : text.length === 2 ? 14 : 18;
  return `bold ${size}px system-ui,Segoe UI,sans-serif`;
}

async function drawOverlay(text: string): Promise<Uint8Array> {
  const canvas = document.createElement('canvas');
  canvas.width = BADGE_SIZE;
  canvas.height = BADGE_SIZE;
  let context: CanvasRenderingContext2D | null = null;
  try {
    context = canvas.getContext('2d');
  } catch {
    context = null;
  }
  if (!context) return new Uint8Array();
  context.clearRect(0, 0, BADGE_SIZE, BADGE_SIZE);
  context.beginPath();
  context.arc(16, 16, 15.5, 0, Math.PI * 2);
  context.fillStyle = '#E11D48';
  context.fill();
  context.fillStyle = '#FFFFFF';
  context.font = fontFor(text);
  context.textAlign = 'center';
  context.textBaseline = 'middle';
  context.fillText(text, 16, 16.5);
  const blob = await new Promise<Blob | null>((resolve) => {
    try {
      canvas.toBlob(resolve, 'image/png');
    } catch {
      resolve(null);
    }
  });
  return blob ? new Uint8Array(await blob.arrayBuffer()) : new Uint8Array();
}

function setOverlayIcon(png: Uint8Array | null): Promise<unknown> {
  return invoke('plugin:window|set_overlay_icon', { label: 'main', value: png === null ? null : [...png] });
}

let lastBadgeTotal = -1;
let lastBadgeText = '';
let badgeChain: Promise<void> = Promise.resolve();

async function redrawBadge(): Promise<void> {
  const total = wholeCount(unreadTotal());
  if (total === lastBadgeTotal) return;
  lastBadgeTotal = total;
  if (desktopPlatform() !== 'windows') return;
  if (total === 0) {
    lastBadgeText = '';
    await setOverlayIcon(null);
    return;
  }
  const text = overlayText(total);
  if (text === lastBadgeText) return;
  lastBadgeText = text;
  await setOverlayIcon(await drawOverlay(text));
}

// One redraw after the other, each reading the total when it runs: a slow encoding can never let
// an older total overwrite a newer one. A failing step leaves the chain going.
export function queueBadgeRedraw(): Promise<void> {
  badgeChain = badgeChain.then(redrawBadge).catch(() => {});
  return badgeChain;
}

// ---------------------------------------------------------------------------------------------
// The watcher's configuration and requests.

let wiringOn = false;

// Set by the wiring (wiring.ts) as it goes on and off.
export function setWiringOn(on: boolean): void {
  wiringOn = on;
}

export function isWiringOn(): boolean {
  return wiringOn;
}

export interface WatchAccountConfig {
  accountId: string;
  email: string;
  token: string;
  baseUrl?: string;
  notify: boolean;
}

export interface WatchConfigPayload {
  baseUrl: string;
  enabled: boolean;
  intervalSecs: number;
  accounts: WatchAccountConfig[];
  labels: { newMessage: string; noSubject: string; summary: string };
}

// The whole configuration, every time: tokens, choices, the interval and the texts in the current
// language all stay current in the watcher this way.
export function watchConfig(): WatchConfigPayload {
  const accounts: WatchAccountConfig[] = wiringOn
    ? signedInAccounts().map(({ account, token }) => ({
        accountId: account.accountId,
        email: account.email,
        token,
        ...(typeof account.apiBaseUrl === 'string' && account.apiBaseUrl !== '' ? { baseUrl: account.apiBaseUrl } : {}),
        notify: accountNotifies(account.accountId),
      }))
    : [];
  return {
    baseUrl: defaultApiBaseUrl,
    enabled: wiringOn && desktopNotificationsOn(),
    intervalSecs: checkIntervalMinutes() * 60,
    accounts,
    labels: {
      newMessage: translate('New message'),
      noSubject: translate('(no subject)'),
      summary: translate('{count} new messages'),
    },
  };
}

let configureWaiting = false;

// While the token map is still being read the watcher is told nothing: a configuration without
// the tokens would drop every mailbox (and its badge) until the next one.
export function configureWatcher(): void {
  if (isTokenVaultReading()) {
    if (configureWaiting) return;
    configureWaiting = true;
    void tokenVaultSettled().then(() => {
      configureWaiting = false;
      configureWatcher();
    });
    return;
  }
  quietly(commandNames.watcherConfigure, { config: watchConfig() });
}

export function pollNow(): void {
  quietly(commandNames.watcherPollNow);
}

export function requestAttention(): void {
  requestUserAttention('informational').catch(() => {});
}

// Tests only.
export function resetUnreadForTests(): void {
  toldUnread.clear();
  unreadClaims.clear();
  lastBadgeTotal = -1;
  lastBadgeText = '';
  badgeChain = Promise.resolve();
  wiringOn = false;
  configureWaiting = false;
}

export function toldUnreadForTests(): ReadonlyMap<string, number> {
  return toldUnread;
}
