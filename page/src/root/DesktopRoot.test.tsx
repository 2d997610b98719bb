import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { currentLocale, setLocale } from '../core/locale';
import { navigation } from '../core/navigation';
import { DISCOVER_PATH, LOGIN_PATH, resetSignInForTests } from '../login/signIn';
import {
  ACCOUNTS_KEY,
  DEVICE_ID_KEY,
  accountToken,
  activeAccountId,
  getDeviceId,
  listAccounts,
  removeAccount,
} from '../session/accounts';
import { loadTokenVault } from '../session/tokenVault';
import { deferred, FakeShell } from '../shell/fakeShell';
import { ADA, GRACE, recordOf, settle, signedIn } from '../testing/session';
import { DesktopRoot, SIDEBAR_BODY_CLASS } from './DesktopRoot';

const NEW = { token: 'tok-new', account: { accountId: 'acc-new', email: 'new@corvane.test', displayName: 'New' } };

let loads: string[];

beforeEach(() => {
  resetSignInForTests();
  loads = [];
  vi.spyOn(navigation, 'load').mockImplementation((path) => loads.push(path));
  window.history.replaceState(null, '', '/');
});

afterEach(() => {
  vi.restoreAllMocks();
});

function layout(): 'login' | 'dedi' | null {
  if (document.querySelector('.desktop-root.desktop-root--login .desktop-login')) return 'login';
  if (document.querySelector('.desktop-root.desktop-root--dedi .app-shell')) return 'dedi';
  return null;
}

async function signInThroughScreen(shell: FakeShell): Promise<void> {
  shell.route('POST', DISCOVER_PATH, { body: {} });
  shell.route('POST', LOGIN_PATH, { body: NEW });
  fireEvent.change(document.getElementById('desktop-email')!, { target: { value: 'new@corvane.test' } });
  fireEvent.change(document.getElementById('desktop-password')!, { target: { value: 'pw' } });
  await act(async () => {
    fireEvent.submit(document.querySelector('.c-form')!);
    await settle();
  });
}

// Whether the root took the click over (the default navigation prevented). Listening last, the
// probe then stops the navigation itself, which the test document cannot perform.
async function click(element: Element): Promise<boolean> {
  let prevented = false;
  const probe = (event: Event) => {
    prevented = event.defaultPrevented;
    event.preventDefault();
  };
  document.addEventListener('click', probe);
  await act(async () => {
    fireEvent.click(element);
    await settle();
  });
  document.removeEventListener('click', probe);
  return prevented;
}

// A link as the mail screens write them, outside the root's own elements.
function link(href: string): HTMLAnchorElement {
  const a = document.createElement('a');
  a.setAttribute('href', href);
  a.textContent = href;
  document.body.append(a);
  return a;
}

describe('DesktopRoot', () => {
  it('shows the login layout without a session, and signing in from "/" goes to /inbox without a reload', async () => {
    const shell = new FakeShell().install();
    await loadTokenVault();
    render(<DesktopRoot />);
    expect(layout()).toBe('login');
    expect(document.documentElement.dataset.desktopChrome).toBe('login');
    expect(document.body.classList.contains(SIDEBAR_BODY_CLASS)).toBe(false);
    expect(document.querySelector('h1.c-split__title')?.textContent).toBe('Sign in');

    await signInThroughScreen(shell);
    expect(layout()).toBe('dedi');
    expect(window.location.pathname).toBe('/inbox');
    expect(loads).toEqual([]);
    expect(document.documentElement.dataset.desktopChrome).toBe('dedi');
    expect(document.body.classList.contains(SIDEBAR_BODY_CLASS)).toBe(true);
    expect(document.querySelector('.sidebar-profile')?.textContent).toContain('new@corvane.test');
  });

  it('keeps another path when signing in', async () => {
    const shell = new FakeShell().install();
    await loadTokenVault();
    window.history.replaceState(null, '', '/settings');
    render(<DesktopRoot />);
    await signInThroughScreen(shell);
    expect(layout()).toBe('dedi');
    expect(window.location.pathname).toBe('/settings');
  });

  it('adds a mailbox from the add-account link: the login screen for adding, then a reload at /inbox', async () => {
    const shell = await signedIn(ADA);
    render(<DesktopRoot />);
    expect(layout()).toBe('dedi');
    expect(await click(link('/login?mode=mail&add=1'))).toBe(true);
    expect(layout()).toBe('login');
    expect(document.querySelector('h1.c-split__title')?.textContent).toBe('Add account');
    expect(document.body.classList.contains(SIDEBAR_BODY_CLASS)).toBe(false);

    fireEvent.click(screen.getByText('Back'));
    expect(layout()).toBe('dedi');

    expect(await click(link('/login?add=true'))).toBe(true);
    await signInThroughScreen(shell);
    expect(loads).toEqual(['/inbox']);
    expect(activeAccountId()).toBe('acc-new');
    expect(listAccounts().map((a) => a.accountId)).toEqual(['acc-ada', 'acc-new']);
  });

  it.each([
    ['the "/logout" link', () => click(link('/logout'))],
    [
      'the velmora:logout event',
      () =>
        act(async () => {
          window.dispatchEvent(new Event('velmora:logout'));
          await settle();
        }),
    ],
  ])('signs out of everything on %s, keeping the device id', async (_what, trigger) => {
    const shell = await signedIn(ADA, GRACE);
    shell.route('POST', '/api/mobile/auth/logout', { body: { ok: true } });
    const deviceId = getDeviceId();
    render(<DesktopRoot />);
    await trigger();
    await act(() => settle());
    expect(layout()).toBe('login');
    expect(document.querySelector('h1.c-split__title')?.textContent).toBe('Sign in');
    expect(shell.requests.filter((r) => r.path === '/api/mobile/auth/logout')).toHaveLength(2);
    expect(listAccounts()).toEqual([]);
    expect(window.localStorage.getItem(DEVICE_ID_KEY)).toBe(deviceId);
    expect(loads).toEqual([]);
  });

  it('signs out at once when the service takes the sign-out and never answers, and starts again at /inbox', async () => {
    const shell = await signedIn(ADA, GRACE);
    shell.hold('POST', '/api/mobile/auth/logout', { body: { ok: true } });
    window.history.replaceState(null, '', '/email/0b9a1c7e-4a59-4f0c-9a49-1c2d3e4f5a6b');
    render(<DesktopRoot />);
    expect(await click(link('/logout'))).toBe(true);
    expect(layout()).toBe('login');
    expect(window.location.pathname).toBe('/inbox');
    expect(accountToken('acc-ada')).toBeNull();
    expect(shell.secrets.has('tokens')).toBe(false);
    expect(shell.openRequests()).toBe(2);
  });

  it('the loss of the last session returns the address to /inbox too', async () => {
    await signedIn(ADA);
    window.history.replaceState(null, '', '/folder/Archive');
    render(<DesktopRoot />);
    act(() => {
      removeAccount('acc-ada');
      window.dispatchEvent(new Event('velmora:auth-lost'));
    });
    expect(layout()).toBe('login');
    expect(window.location.pathname).toBe('/inbox');
  });

  it('leaves links alone while signed out', async () => {
    new FakeShell().install();
    await loadTokenVault();
    render(<DesktopRoot />);
    expect(await click(link('/logout'))).toBe(false);
    expect(await click(link('/login?add=1'))).toBe(false);
  });

  it('stays in the mail layout when a session is lost while another is left, and leaves it with the last', async () => {
    await signedIn(ADA, GRACE);
    render(<DesktopRoot />);
    act(() => {
      removeAccount('acc-grace');
      window.dispatchEvent(new Event('velmora:auth-lost'));
    });
    expect(layout()).toBe('dedi');
    act(() => {
      removeAccount('acc-ada');
      window.dispatchEvent(new Event('velmora:auth-lost'));
    });
    expect(layout()).toBe('login');
  });

  it('listens to notification clicks only while the mail layout is shown', async () => {
    const shell = await signedIn(ADA, GRACE);
    const opened: unknown[] = [];
    const onOpen = (event: Event) => opened.push((event as CustomEvent).detail);
    window.addEventListener('velmora:open-dedi', onOpen);
    render(<DesktopRoot />);
    await act(async () => {
      shell.emit('velmora://notification-click', { accountId: 'acc-grace', folder: 'INBOX', uid: '4' });
      await settle();
    });
    expect(opened).toEqual([{ folder: 'INBOX', uid: 4, accountId: 'acc-grace' }]);
    await click(link('/login?mode=mail&add=1'));
    expect(shell.listenerCount('velmora://notification-click')).toBe(0);
    window.removeEventListener('velmora:open-dedi', onOpen);
  });

  it('lists the signed-in mailboxes on the rail and switches between them in place', async () => {
    await signedIn(ADA, GRACE);
    render(<DesktopRoot />);
    const accounts = () => [...document.querySelectorAll('.rail-account')];
    // The button is named by the elements it points at (the name, then any unread count).
    const nameOf = (a: Element) =>
      (a.getAttribute('aria-labelledby') ?? '')
        .split(' ')
        .map((id) => document.getElementById(id)?.textContent)
        .join(' ');
    expect(accounts().map((a) => [nameOf(a), a.getAttribute('aria-current')])).toEqual([
      ['Ada', null],
      ['grace@corvane.test', 'true'],
    ]);
    await act(async () => {
      fireEvent.click(accounts()[0]!);
      await settle();
    });
    expect(activeAccountId()).toBe('acc-ada');
    expect(loads).toEqual([]);
    expect(accounts()[0]?.getAttribute('aria-current')).toBe('true');
    expect(document.querySelector('.sidebar-profile__name')?.textContent).toBe('Ada');
    expect(window.location.pathname).toBe('/inbox');
  });

  it('sends the shell its texts for the status item and the close note at start and on every language change', async () => {
    const TEXTS = 'plugin:background|set_texts';
    const shell = new FakeShell().install();
    await loadTokenVault();
    const start = currentLocale();
    render(<DesktopRoot />);
    await act(settle);
    expect(shell.commandCalls(TEXTS)).toHaveLength(1);
    try {
      await act(async () => {
        await setLocale('ru');
        await settle();
      });
      const sent = shell.commandCalls(TEXTS);
      expect(sent).toHaveLength(2);
      expect((sent[1]!.texts as { unread: string }).unread).toBe('Непрочитанных: {count}');
    } finally {
      await setLocale(start);
    }
  });

  it("tells the shell the page's language for spelling at start and on every change, quietly when it cannot", async () => {
    const SPELLING = 'plugin:webview|set_spell_checking_languages';
    const shell = new FakeShell().install();
    await loadTokenVault();
    const start = currentLocale();
    render(<DesktopRoot />);
    await act(settle);
    expect(shell.commandCalls(SPELLING)).toEqual([{ languages: [start] }]);
    try {
      await act(async () => {
        await setLocale('ru');
        await settle();
      });
      expect(shell.commandCalls(SPELLING)).toEqual([{ languages: [start] }, { languages: ['ru'] }]);

      const debug = vi.spyOn(console, 'debug').mockImplementation(() => {});
      const error = vi.spyOn(console, 'error');
      shell.onCommand(SPELLING, () => {
        throw 'the shell is busy';
      });
      await act(async () => {
        await setLocale(start === 'en' ? 'az' : 'en');
        await settle();
      });
      expect(shell.commandCalls(SPELLING).at(-1)).toEqual({ languages: [currentLocale()] });
      expect(shell.commandCalls(SPELLING)).toHaveLength(3);
      expect(debug.mock.calls).toEqual([['velmora: the spelling languages could not be set: the shell is busy']]);
      expect(error).not.toHaveBeenCalled();
    } finally {
      await setLocale(start);
    }
  });
});

// A keyring can be slow, or wait for the user to unlock it: the cached mail view does not wait for
// it. Requests wait for the tokens; a mailbox whose token the store lacks gives way to sign-in.
describe('DesktopRoot before the protected store has answered', () => {
  function slowStore(tokens: Record<string, string>) {
    const shell = new FakeShell().install();
    shell.secrets.set('tokens', JSON.stringify(tokens));
    window.localStorage.setItem(ACCOUNTS_KEY, JSON.stringify([recordOf(ADA)]));
    const release = deferred<void>();
    shell.onCommand('secret_store_get', async (args) => {
      const value = shell.secrets.get(String(args.name)) ?? null;
      await release.promise;
      return value;
    });
    void loadTokenVault();
    return { shell, release: () => release.resolve() };
  }

  it.each([
    ['the token comes: the mail view stays and its requests carry it', { [ADA.accountId]: ADA.token }, 'dedi'],
    ['no token for the mailbox: sign-in', {}, 'login'],
  ])('%s', async (_what, tokens, after) => {
    const { shell, release } = slowStore(tokens);
    render(<DesktopRoot />);
    await act(settle);
    expect(layout()).toBe('dedi');
    expect(shell.requests).toEqual([]);

    await act(async () => {
      release();
      await settle();
    });
    expect(layout()).toBe(after);
    if (after === 'dedi') {
      expect(shell.requests.length).toBeGreaterThan(0);
      for (const request of shell.requests) expect(request.headers.Authorization).toBe(`Bearer ${ADA.token}`);
    } else {
      expect(window.location.pathname).toBe('/inbox');
    }
  });
});
