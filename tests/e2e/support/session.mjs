// Puts a signed-in session into the program's page the way the page keeps one: the tokens in the
// shell's secret store, the accounts in local storage with the first one active; then the mail
// view is loaded. `onboarded` says the first-run question about notifications was answered.
export async function keepSession(session, service, signedIn, { onboarded = true } = {}) {
  const list = Array.isArray(signedIn) ? signedIn : [signedIn];
  const tokens = Object.fromEntries(list.map((s) => [s.account.accountId, s.token]));
  const accounts = list.map((s) => ({ ...s.account, apiBaseUrl: service.baseUrl }));
  const kept = await session.executeAsync(
    `const [tokens, accounts, onboarded] = arguments; const done = arguments[arguments.length - 1];
     window.__velmora.invoke('secret_store_set', { name: 'tokens', value: JSON.stringify(tokens) }).then(() => {
       localStorage.setItem('velmora.desktop.accounts.v2', JSON.stringify(accounts));
       localStorage.setItem('velmora.desktop.activeAccountId', accounts[0].accountId);
       if (onboarded) localStorage.setItem('velmora.desktop.notifications.onboarded', '1');
       location.replace('/inbox');
       done(true);
     }, (error) => done(String(error)));`,
    [tokens, accounts, onboarded],
  );
  if (kept !== true) throw new Error(`the session could not be kept: ${kept}`);
}
