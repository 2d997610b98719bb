// A start of the signed-in page in Chromium while the protected store has not answered yet (a
// keyring may be slow, or wait for its unlock prompt): the mail view does not wait for it; its
// requests do. A mailbox the store turns out to have no token for gives way to sign-in, and
// nothing of its view reaches the service or changes what is stored.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startMailApp, type MailApp } from './support/mailApp';
import { storeSignedIn } from './support/accounts';

const ADA = { email: 'ada@corvane.test', password: 'demo-ada-2026' };

let app: MailApp;

beforeAll(async () => {
  app = await startMailApp();
});

afterAll(async () => {
  await app?.stop();
});

beforeEach(async () => {
  await app.reset();
});

// Holds the store's answers to reads until released; the answer is what the store holds then.
function holdStoreReads(): () => void {
  const { shell } = app;
  let release!: () => void;
  const released = new Promise<void>((resolve) => (release = resolve));
  shell.handlers.set('secret_store_get', async (args) => {
    await released;
    return shell.secrets.get(String(args.name)) ?? null;
  });
  return () => {
    shell.handlers.delete('secret_store_get');
    release();
  };
}

function fetches(): string[] {
  return app.shell.commandCalls('plugin:http|fetch').map((args) => String(args.url));
}

describe('a start before the protected store has answered', () => {
  it('shows the mail view at once; its requests wait for the token and carry it', async () => {
    const { page, server, service, shell } = app;
    const [ada] = await storeSignedIn(page, service, shell, [ADA]);
    const release = holdStoreReads();
    shell.calls.length = 0;
    await page.goto(`${server.origin}/inbox`);
    await page.waitForSelector('.desktop-root--dedi .app-shell');
    expect(fetches()).toEqual([]);

    release();
    await page.waitForSelector('.email-row');
    expect(fetches().length).toBeGreaterThan(0);
    const tokens = JSON.parse(shell.secrets.get('tokens') ?? '{}') as Record<string, string>;
    expect(tokens[ada!.account.accountId]).toBe(ada!.token);
  });

  it('a mailbox the store has no token for gives way to sign-in; nothing reaches the service or leaves storage', async () => {
    const { page, server, service, shell } = app;
    const [ada] = await storeSignedIn(page, service, shell, [ADA]);
    shell.secrets.clear();
    const release = holdStoreReads();
    shell.calls.length = 0;
    await page.goto(`${server.origin}/inbox`);
    await page.waitForSelector('.desktop-root--dedi .app-shell');

    release();
    // The view's requests go on from the read's answer before the page turns to sign-in, so any
    // of them would be on record by the time sign-in shows.
    await page.waitForSelector('.desktop-root--login');
    expect(fetches()).toEqual([]);
    expect(shell.commandCalls('secret_store_set')).toEqual([]);
    const listed = await page.evaluate(() => window.localStorage.getItem('velmora.desktop.accounts.v2'));
    expect((JSON.parse(listed ?? '[]') as { accountId: string }[]).map((a) => a.accountId)).toEqual([
      ada!.account.accountId,
    ]);
  });
});
