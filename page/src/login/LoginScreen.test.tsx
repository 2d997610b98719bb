import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { defaultApiBaseUrl } from '../core/config';
import { loadLocaleTable } from '../core/locale';
import { DISCOVER_PATH, LOGIN_PATH, TWO_FACTOR_PATH, resetSignInForTests } from './signIn';
import { listAccounts } from '../session/accounts';
import { loadTokenVault } from '../session/tokenVault';
import { FakeShell } from '../shell/fakeShell';
import { settle } from '../testing/session';
import { LoginScreen } from './LoginScreen';

const SESSION = { token: 'tok-new', account: { accountId: 'acc-new', email: 'new@corvane.test', displayName: 'New' } };

let shell: FakeShell;

beforeEach(async () => {
  window.__APP_CONFIG__ = { locales: 'en,az,ka,ru,uz,kk', projectShortName: 'Corvane' };
  resetSignInForTests();
  shell = new FakeShell().install();
  await loadTokenVault();
  shell.route('POST', DISCOVER_PATH, { body: {} });
});

function field(id: string): HTMLInputElement {
  const input = document.getElementById(id);
  if (!(input instanceof HTMLInputElement)) throw new Error(`no input #${id}`);
  return input;
}

function stage(): HTMLElement {
  return document.querySelector('.c-auth-stage') as HTMLElement;
}

function submitButton(): HTMLButtonElement {
  return document.querySelector('.c-form button[type="submit"]') as HTMLButtonElement;
}

async function submit(): Promise<void> {
  await act(async () => {
    fireEvent.submit(document.querySelector('.c-form')!);
    await settle();
  });
}

function type(id: string, value: string): void {
  fireEvent.change(field(id), { target: { value } });
}

describe('the login screen', () => {
  it('is laid out as the style sheet expects', () => {
    const { container } = render(<LoginScreen onAuthenticated={() => {}} />);
    const main = container.querySelector('main.c-split.desktop-login')!;
    expect(main).not.toBeNull();
    const form = main.querySelector(':scope > section.c-split__form')!;
    expect(
      form.querySelector(':scope > header.c-split__header.desktop-login__header > .c-split__brand > .brand-logotype'),
    ).not.toBeNull();
    expect(stage().parentElement?.className).toBe('c-split__form-inner');
    expect(stage().className).toBe('c-auth-stage');
    expect(stage().dataset.twoFactorPending).toBe('false');
    expect(
      stage().querySelector(':scope > .c-auth-stage__panel.c-auth-stage__panel--login > h1.c-split__title')
        ?.textContent,
    ).toBe('Sign in');
    expect(screen.getByText('Sign in with your mailbox email and password.').className).toBe('c-split__sub');

    const attributes = (input: HTMLInputElement) =>
      Object.fromEntries(['type', 'name', 'autocomplete', 'required'].map((a) => [a, input.getAttribute(a)]));
    expect(attributes(field('desktop-email'))).toEqual({
      type: 'email',
      name: 'email',
      autocomplete: 'username',
      required: '',
    });
    expect(field('desktop-email').placeholder).toMatch(/^\S+@\S+\.\S+$/);
    expect(attributes(field('desktop-password'))).toEqual({
      type: 'password',
      name: 'password',
      autocomplete: 'current-password',
      required: '',
    });
    expect(screen.getByLabelText('Email')).toBe(field('desktop-email'));
    expect(screen.getByLabelText('Password')).toBe(field('desktop-password'));
    expect(submitButton().className).toBe('btn btn--primary btn--md mt-1');
    expect(submitButton().textContent).toBe('Sign in');
    expect(screen.getByText('Forgot password?').closest('.c-split__alt')).not.toBeNull();
    expect(container.querySelector('.c-auth-stage__back')).toBeNull();
    expect(container.querySelector('.login-error')).toBeNull();

    const footer = form.querySelector(':scope > footer.c-split__footer')!;
    expect(footer.textContent).toContain(`© ${new Date().getFullYear()} Corvane`);
    const nav = footer.querySelector('nav.language-switcher.language-switcher--footer')!;
    expect(nav.getAttribute('aria-label')).toBe('Language');
    const items = [...nav.querySelectorAll('button.language-switcher__item')].map((b) => [
      b.getAttribute('lang'),
      b.textContent,
      b.getAttribute('aria-current'),
      b.classList.contains('is-active'),
    ]);
    expect(items).toEqual([
      ['en', '🇬🇧', 'true', true],
      ['az', '🇦🇿', 'false', false],
      ['ka', '🇬🇪', 'false', false],
      ['ru', '🇷🇺', 'false', false],
      ['uz', '🇺🇿', 'false', false],
      ['kk', '🇰🇿', 'false', false],
    ]);

    const hero = main.querySelector(':scope > section.c-split__hero > .c-split__hero-inner')!;
    expect(hero.querySelector('h2.c-split__hero-title')?.textContent).toBe('Email on your own domain, fully managed.');
    expect(hero.querySelector('p.c-split__hero-desc')?.textContent).toBe(
      'Company mailboxes on your domain — filters, auto-reply, and webmail that stay with the server.',
    );
    expect([...hero.querySelectorAll('ul.c-split__points > li')].map((li) => li.textContent)).toEqual([
      'Your domain, our mail server',
      'Server-side filters and auto-reply',
      'Same mailbox on desktop, web, and mobile',
    ]);
    const glow = hero.querySelector('.c-split__glow')!;
    expect(glow.getAttribute('aria-hidden')).toBe('true');
    expect(glow.childNodes.length).toBe(0);
  });

  it('signs in once, busy while it runs, and reports success', async () => {
    const release = shell.hold('POST', LOGIN_PATH, { body: SESSION });
    const onAuthenticated = vi.fn();
    render(<LoginScreen onAuthenticated={onAuthenticated} />);
    type('desktop-email', 'new@corvane.test');
    type('desktop-password', 'pw');
    await submit();
    expect(submitButton().disabled).toBe(true);
    expect(submitButton().textContent).toBe('Signing in…');
    await submit();
    expect(shell.requests.filter((r) => r.path === LOGIN_PATH)).toHaveLength(1);

    await act(async () => {
      release();
      await settle();
    });
    expect(onAuthenticated).toHaveBeenCalledTimes(1);
    expect(listAccounts().map((a) => a.accountId)).toEqual(['acc-new']);
  });

  it('shows a failure in the error box and keeps the fields', async () => {
    shell.route('POST', LOGIN_PATH, { status: 401, body: { error: 'Invalid email or password.' } });
    const onAuthenticated = vi.fn();
    render(<LoginScreen onAuthenticated={onAuthenticated} />);
    type('desktop-email', 'ada@corvane.test');
    type('desktop-password', 'wrong');
    await submit();
    const box = document.querySelector('.login-error')!;
    expect(box.getAttribute('role')).toBe('alert');
    expect(box.querySelector('img.login-error__icon')?.getAttribute('src')).toBe('/img/icons/exclamation-triangle.svg');
    expect(box.querySelector('img.login-error__icon')?.getAttribute('alt')).toBe('');
    expect(box.textContent).toBe('Invalid email or password.');
    expect([field('desktop-email').value, field('desktop-password').value]).toEqual(['ada@corvane.test', 'wrong']);
    expect(submitButton().disabled).toBe(false);
    expect(onAuthenticated).not.toHaveBeenCalled();
  });

  it('asks for the code, keeps the step after a wrong one, and goes back with address and password', async () => {
    shell.route('POST', LOGIN_PATH, { body: { twoFactorRequired: true, challengeToken: 'ch-1' } });
    shell.route('POST', TWO_FACTOR_PATH, { status: 401, body: { error: 'Invalid verification code.' } });
    const onAuthenticated = vi.fn();
    render(<LoginScreen onAuthenticated={onAuthenticated} />);
    type('desktop-email', 'grace@corvane.test');
    type('desktop-password', 'secret');
    await submit();

    expect(stage().className).toBe('c-auth-stage is-two-factor');
    expect(stage().dataset.twoFactorPending).toBe('true');
    expect(stage().querySelector('.c-auth-stage__panel--two-factor h1.c-split__title')?.textContent).toBe(
      'Two-factor authentication',
    );
    const code = field('desktop-2fa');
    expect(document.activeElement).toBe(code);
    expect(
      Object.fromEntries(
        ['type', 'name', 'required', 'autocomplete', 'inputmode', 'autocapitalize', 'spellcheck', 'placeholder'].map(
          (a) => [a, code.getAttribute(a)],
        ),
      ),
    ).toEqual({
      type: 'text',
      name: 'code',
      required: '',
      autocomplete: 'one-time-code',
      inputmode: 'numeric',
      autocapitalize: 'off',
      spellcheck: 'false',
      placeholder: '123456',
    });
    expect(submitButton().textContent).toBe('Verify');
    for (const blank of ['', '   ']) {
      type('desktop-2fa', blank);
      expect(submitButton().disabled).toBe(true);
    }

    type('desktop-2fa', '000000');
    await submit();
    expect(document.querySelector('.login-error')?.textContent).toBe('Invalid verification code.');
    expect(stage().dataset.twoFactorPending).toBe('true');
    expect(field('desktop-2fa').value).toBe('000000');

    fireEvent.click(screen.getByText('Back'));
    expect(stage().dataset.twoFactorPending).toBe('false');
    expect([field('desktop-email').value, field('desktop-password').value]).toEqual(['grace@corvane.test', 'secret']);
    expect(document.querySelector('.login-error')).toBeNull();

    // Again, and the code step starts empty; a right code ends the screen.
    shell.route('POST', TWO_FACTOR_PATH, { body: SESSION });
    await submit();
    expect(field('desktop-2fa').value).toBe('');
    type('desktop-2fa', ' 123456 ');
    await submit();
    expect(onAuthenticated).toHaveBeenCalledTimes(1);
    expect(JSON.parse(shell.requests.filter((r) => r.path === TWO_FACTOR_PATH).at(-1)?.body?.text ?? '')).toEqual({
      challengeToken: 'ch-1',
      code: '123456',
    });
  });

  it('reads "Add account" in adding mode, and "Back" there cancels', () => {
    const onCancelAdd = vi.fn();
    render(<LoginScreen addingAccount onCancelAdd={onCancelAdd} onAuthenticated={() => {}} />);
    expect(document.querySelector('h1.c-split__title')?.textContent).toBe('Add account');
    expect(screen.getByText('Sign in with another mailbox email and password.')).toBeTruthy();
    expect(submitButton().textContent).toBe('Add account');
    const back = document.querySelector('.c-auth-stage__back') as HTMLButtonElement;
    expect(back.className).toBe('text-link c-auth-stage__back');
    fireEvent.click(back);
    expect(onCancelAdd).toHaveBeenCalledTimes(1);
  });

  it('opens "Forgot password?" outside the window', async () => {
    render(<LoginScreen onAuthenticated={() => {}} />);
    await act(async () => {
      fireEvent.click(screen.getByText('Forgot password?'));
      await settle();
    });
    expect(shell.commandCalls('plugin:opener|open_url')).toEqual([
      { url: `${defaultApiBaseUrl}/dedi/forgot-password` },
    ]);
  });

  it('changes language from the footer without losing what was typed', async () => {
    await loadLocaleTable('ka');
    render(<LoginScreen onAuthenticated={() => {}} />);
    type('desktop-email', 'ada@corvane.test');
    type('desktop-password', 'pw');
    await act(async () => {
      fireEvent.click(document.querySelector('.language-switcher__item[lang="ka"]')!);
      await settle();
    });
    expect(document.documentElement.lang).toBe('ka');
    expect(document.querySelector('h1.c-split__title')?.textContent).toBe('შესვლა');
    expect(screen.getByLabelText('პაროლი')).toBe(field('desktop-password'));
    expect(document.querySelector('.language-switcher__item[lang="ka"]')?.getAttribute('aria-current')).toBe('true');
    expect([field('desktop-email').value, field('desktop-password').value]).toEqual(['ada@corvane.test', 'pw']);
  });
});
