// The signed-in mailboxes as the left column lists them, shared by the rail and the sidebar.
import type { User } from '../../../types/dedi';
import type { AccountSummary } from '../api/api';

export const RAIL_MAX_ACCOUNTS = 10;

export type SidebarUser = Partial<Pick<User, 'name' | 'email' | 'photo' | 'impersonator' | 'adminPortalAvailable'>>;

function text(value: unknown): string {
  return typeof value === 'string' ? value.trim() : '';
}

export function sameAddress(a: string | null | undefined, b: string | null | undefined): boolean {
  return !!a && !!b && a.trim().toLowerCase() === b.trim().toLowerCase();
}

// The summaries, or before they are known, the signed-in user alone.
export function listedAccounts(
  accounts: readonly AccountSummary[] | null | undefined,
  user: SidebarUser | null | undefined,
): AccountSummary[] {
  if (Array.isArray(accounts) && accounts.length > 0) return [...accounts];
  const email = text(user?.email);
  if (!email) return [];
  return [{ email, accountId: '', active: true, photo: text(user?.photo), name: text(user?.name), unreadCount: 0 }];
}

// The entry marked active, else the user's address, else the first entry's.
export function activeAddress(
  accounts: readonly AccountSummary[],
  user: SidebarUser | null | undefined,
): string | null {
  const marked = accounts.find((account) => account.active);
  if (marked) return marked.email;
  const email = text(user?.email);
  if (email) return email;
  return accounts[0]?.email ?? null;
}

// The first character of the first non-empty text, upper-cased; "?" when there is none.
export function initialOf(...candidates: unknown[]): string {
  for (const candidate of candidates) {
    const first = [...text(candidate)][0];
    if (first) return first.toUpperCase();
  }
  return '?';
}

export function unreadBadge(count: number): string {
  return count > 99 ? '99+' : String(count);
}
