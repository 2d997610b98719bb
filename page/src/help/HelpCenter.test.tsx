import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { pageEvents } from '../core/pageEvents';
import { setLocale } from '../core/locale';
import { COPIED_MS, HelpCenter, type HelpCenterProps } from './HelpCenter';

const HOST = 'mail.corvane.test';

function renderHelp(overrides: Partial<HelpCenterProps> = {}) {
  const props: HelpCenterProps = {
    user: { email: 'ada@corvane.test' },
    onClose: vi.fn(),
    onCompose: vi.fn(),
    onOpenSettings: vi.fn(),
    onOpenAbout: vi.fn(),
    ...overrides,
  };
  render(<HelpCenter {...props} />);
  return props;
}

// The field by its place: its label is translated in the language tests.
const search = () => document.querySelector<HTMLInputElement>('input.help-search__input')!;
const sections = () =>
  [...document.querySelectorAll('[data-help-topic]')].map((s) => s.getAttribute('data-help-topic'));
const articleToggles = () => [...document.querySelectorAll<HTMLButtonElement>('.help-article__toggle')];
const card = (name: string) => screen.getByRole('region', { name });

let writeText: ReturnType<typeof vi.fn>;

beforeEach(() => {
  window.__APP_CONFIG__ = { locales: 'en,az,ka,ru,uz,kk', imapHost: HOST };
  writeText = vi.fn().mockResolvedValue(undefined);
  Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
  Element.prototype.scrollIntoView = vi.fn();
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('HelpCenter search', () => {
  it('shows every topic with its articles closed, and the spaces-only query changes nothing', () => {
    renderHelp();
    expect(screen.getByRole('searchbox', { name: 'Search help' })).toBe(search());
    const all = ['getting-started', 'writing', 'organizing', 'account', 'email-apps'];
    expect(sections()).toEqual(all);
    expect(articleToggles().every((b) => b.getAttribute('aria-expanded') === 'false')).toBe(true);
    fireEvent.change(search(), { target: { value: '   ' } });
    expect(sections()).toEqual(all);
    expect(articleToggles().every((b) => b.getAttribute('aria-expanded') === 'false')).toBe(true);
  });

  it('"993" shows only the email client setup', () => {
    renderHelp();
    fireEvent.change(search(), { target: { value: '993' } });
    expect(sections()).toEqual(['email-apps']);
    expect(screen.getByRole('heading', { name: 'Email client setup' })).toBeTruthy();
  });

  it('"drafts" opens every article of every topic that mentions drafts', () => {
    renderHelp();
    fireEvent.change(search(), { target: { value: 'drafts' } });
    expect(sections()).toEqual(['getting-started', 'writing']);
    const toggles = articleToggles();
    expect(toggles).toHaveLength(6);
    expect(toggles.every((b) => b.getAttribute('aria-expanded') === 'true')).toBe(true);
    expect(screen.getByText(/saved as a draft automatically every 30 seconds/)).toBeTruthy();
  });

  it('a topic card during a search clears the search, shows only that topic and scrolls it into view', async () => {
    renderHelp();
    fireEvent.change(search(), { target: { value: 'drafts' } });
    fireEvent.click(screen.getByRole('button', { name: /^Account and security/ }));
    expect(search()).toHaveProperty('value', '');
    expect(sections()).toEqual(['account']);
    expect(screen.getByRole('button', { name: /^Account and security/ }).getAttribute('aria-current')).toBe('true');
    await act(() => new Promise((resolve) => requestAnimationFrame(() => resolve(undefined))));
    const scroll = vi.mocked(Element.prototype.scrollIntoView);
    expect(scroll).toHaveBeenCalledWith({ behavior: 'smooth', block: 'start' });
    expect((scroll.mock.contexts.at(-1) as Element).getAttribute('data-help-topic')).toBe('account');
    // Typing again searches every topic.
    fireEvent.change(search(), { target: { value: '993' } });
    expect(sections()).toEqual(['email-apps']);
  });

  it('says so when nothing matches, and "Show all topics" brings them back', () => {
    renderHelp();
    fireEvent.change(search(), { target: { value: 'no such words anywhere' } });
    expect(sections()).toEqual([]);
    expect(screen.getByText('No help articles found')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Show all topics' }));
    expect(sections()).toHaveLength(5);
    expect(search()).toHaveProperty('value', '');
  });

  it('the clear button empties the query', () => {
    renderHelp();
    expect(screen.queryByRole('button', { name: 'Clear search' })).toBeNull();
    fireEvent.change(search(), { target: { value: '993' } });
    fireEvent.click(screen.getByRole('button', { name: 'Clear search' }));
    expect(sections()).toHaveLength(5);
  });

  it.each([
    ['ru', 'ЧЕРНОВИКИ', ['getting-started', 'writing'], 'Работа с черновиками'],
    ['ka', 'ᲛᲝᲜᲐᲮᲐᲖᲔᲑᲘ', ['getting-started', 'writing'], 'მონახაზებთან მუშაობა'],
  ])('in %s, %s finds its articles, opened', async (locale, query, expected, title) => {
    await setLocale(locale);
    renderHelp();
    fireEvent.change(search(), { target: { value: query } });
    expect(sections()).toEqual(expected);
    expect(screen.getByRole('button', { name: title }).getAttribute('aria-expanded')).toBe('true');
  });
});

describe('HelpCenter articles', () => {
  it('opens one article at a time and closes it again', () => {
    renderHelp();
    const compose = screen.getByRole('button', { name: 'Compose a message' });
    const drafts = screen.getByRole('button', { name: 'Work with drafts' });
    fireEvent.click(compose);
    expect(compose.getAttribute('aria-expanded')).toBe('true');
    expect(screen.getByText('Step by step')).toBeTruthy();
    expect(screen.getByText('Good to know')).toBeTruthy();
    fireEvent.click(drafts);
    expect(compose.getAttribute('aria-expanded')).toBe('false');
    expect(drafts.getAttribute('aria-expanded')).toBe('true');
    fireEvent.click(drafts);
    expect(drafts.getAttribute('aria-expanded')).toBe('false');
  });

  it('runs the article actions: compose, and settings at their tab', () => {
    const props = renderHelp();
    fireEvent.click(screen.getByRole('button', { name: 'Compose a message' }));
    fireEvent.click(screen.getByRole('button', { name: 'Open Compose' }));
    expect(props.onCompose).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole('button', { name: 'Use signatures and templates' }));
    fireEvent.click(screen.getByRole('button', { name: 'Open Templates' }));
    expect(props.onOpenSettings).toHaveBeenCalledWith('templates');
    fireEvent.click(screen.getByRole('button', { name: 'Free mailbox storage' }));
    fireEvent.click(screen.getByRole('button', { name: 'Open Advanced Settings' }));
    expect(props.onOpenSettings).toHaveBeenLastCalledWith('advanced');
  });

  it('goes back to the mail and to the About dialog', () => {
    const props = renderHelp();
    fireEvent.click(screen.getByRole('button', { name: 'Back to mail' }));
    expect(props.onClose).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole('button', { name: 'About Velmora Dedi' }));
    expect(props.onOpenAbout).toHaveBeenCalledTimes(1);
  });

  it('without its own About handler, asks the page for the About dialog', () => {
    const heard = vi.fn();
    window.addEventListener(pageEvents.openAbout, heard);
    renderHelp({ onOpenAbout: undefined });
    fireEvent.click(screen.getByRole('button', { name: 'About Velmora Dedi' }));
    window.removeEventListener(pageEvents.openAbout, heard);
    expect(heard).toHaveBeenCalledTimes(1);
  });
});

describe('HelpCenter mail-app settings', () => {
  it('shows both servers on the configured host, the user as user name, and no copy button for the password', () => {
    renderHelp();
    for (const [name, port] of [
      ['Incoming mail (IMAP)', '993'],
      ['Outgoing mail (SMTP)', '465'],
    ]) {
      const group = within(card(name!));
      expect(group.getByText(HOST)).toBeTruthy();
      expect(group.getByText(port!)).toBeTruthy();
      expect(group.getByText('SSL')).toBeTruthy();
      expect(group.getByText('ada@corvane.test')).toBeTruthy();
      expect(group.getByText('Your mailbox password')).toBeTruthy();
      // Server, encryption, port and user name; never the password.
      expect(group.getAllByRole('button', { name: /^Copy / })).toHaveLength(4);
      expect(group.queryByRole('button', { name: 'Copy Your mailbox password' })).toBeNull();
    }
  });

  it('with no e-mail known, the user name is "Full email address"', () => {
    renderHelp({ user: null });
    expect(within(card('Incoming mail (IMAP)')).getByText('Full email address')).toBeTruthy();
    expect(within(card('Outgoing mail (SMTP)')).getByText('Full email address')).toBeTruthy();
  });

  it('copying the server says "Copied" on that row only, for 1.6 seconds', async () => {
    vi.useFakeTimers();
    renderHelp();
    const imap = within(card('Incoming mail (IMAP)'));
    const smtp = within(card('Outgoing mail (SMTP)'));
    await act(async () => {
      fireEvent.click(imap.getByRole('button', { name: `Copy ${HOST}` }));
    });
    expect(writeText).toHaveBeenCalledWith(HOST);
    expect(imap.getByRole('button', { name: `Copy ${HOST}` }).textContent).toBe('Copied');
    expect(screen.getAllByText('Copied')).toHaveLength(1);
    expect(smtp.getByRole('button', { name: `Copy ${HOST}` }).textContent).toBe('Copy');

    // Another copy moves the marker.
    await act(async () => {
      fireEvent.click(smtp.getByRole('button', { name: 'Copy 465' }));
    });
    expect(screen.getAllByText('Copied')).toHaveLength(1);
    expect(smtp.getByRole('button', { name: 'Copy 465' }).textContent).toBe('Copied');

    act(() => {
      vi.advanceTimersByTime(COPIED_MS - 1);
    });
    expect(screen.getAllByText('Copied')).toHaveLength(1);
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(screen.queryByText('Copied')).toBeNull();
  });

  it('a refused copy leaves "Copy" and writes one line to the log', async () => {
    writeText.mockRejectedValue(new DOMException('denied', 'NotAllowedError'));
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    renderHelp();
    const button = within(card('Incoming mail (IMAP)')).getByRole('button', { name: 'Copy 993' });
    await act(async () => {
      fireEvent.click(button);
    });
    expect(button.textContent).toBe('Copy');
    expect(log).toHaveBeenCalledTimes(1);
    expect(String(log.mock.calls[0]?.[0])).toMatch(/^velmora: could not put a text on the clipboard: NotAllowedError$/);
  });
});
