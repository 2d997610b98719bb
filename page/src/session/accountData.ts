// What the features keep on this device per account (the unsent journal, the trusted senders, the
// outbox) and how each forgets it. The owning module registers its forgetting when it loads; the
// modules that remove an account or sign out run them all, so they need not know the features,
// which sit above them.
export interface AccountDataKeeper {
  forgetAccount(accountId: string): void;
  forgetAll(): void;
}

const keepers = new Set<AccountDataKeeper>();

export function keepsAccountData(keeper: AccountDataKeeper): void {
  keepers.add(keeper);
}

export function forgetAccountData(accountId: string): void {
  for (const keeper of keepers) keeper.forgetAccount(accountId);
}

export function forgetAllAccountData(): void {
  for (const keeper of keepers) keeper.forgetAll();
}
