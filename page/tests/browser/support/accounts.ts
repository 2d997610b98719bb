// Mailboxes signed in on the service and stored as the page keeps them (the last one active): the
// accounts in storage, their tokens in the shell's protected store, the first-run question answered.
import type { Page } from 'playwright-core';
import type { Service } from './service';
import type { ShellShim } from './shell';

export type Session = Awaited<ReturnType<Service['signIn']>>;

export interface Mailbox {
  email: string;
  password: string;
}

export async function storeSignedIn(
  page: Page,
  service: Service,
  shell: ShellShim,
  who: Mailbox[],
): Promise<Session[]> {
  const sessions: Session[] = [];
  for (const w of who) sessions.push(await service.signIn(w.email, w.password));
  const accounts = sessions.map((s) => ({ ...s.account, apiBaseUrl: service.baseUrl }));
  shell.secrets.set('tokens', JSON.stringify(Object.fromEntries(sessions.map((s) => [s.account.accountId, s.token]))));
  await page.evaluate((list) => {
    window.localStorage.setItem('velmora.desktop.accounts.v2', JSON.stringify(list));
    window.localStorage.setItem('velmora.desktop.activeAccountId', list[list.length - 1]!.accountId);
    // Stored mailboxes have been through the first run: its notification question is answered.
    window.localStorage.setItem('velmora.desktop.notifications.onboarded', '1');
  }, accounts);
  return sessions;
}
