import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { AutoReply } from '../../../../types/dedi';
import { setLocale } from '../../core/locale';
import { api } from '../../api/api';
import { settle } from '../../testing/session';
import { AutoReplySettings, SAVED_NOTE_MS } from './AutoReplySettings';

// A table that translates the default subject, so a translated value would show.
vi.mock('../../../i18n/ru.json', () => ({
  default: { 'Out of Office': 'Нет на месте', Subject: 'Тема' },
}));

const props = { user: null, folders: [], onSave: () => {} };

const stored: AutoReply = {
  enabled: true,
  subject: 'Away',
  body: 'Back on Monday',
  startDate: '2026-12-20',
  endDate: '2027-01-05',
  contactsOnly: true,
};

async function open(answer: () => Promise<unknown>) {
  vi.spyOn(api, 'getAutoReply').mockImplementation(answer as never);
  vi.spyOn(console, 'error').mockImplementation(() => {});
  render(<AutoReplySettings {...props} />);
  await act(settle);
}

const subject = () => screen.getByLabelText(/^(Subject|Тема)$/) as HTMLInputElement;
const hint = () => document.querySelector('.set-card__hint')!.textContent;
const save = () => fireEvent.click(screen.getByRole('button', { name: 'Save' }));

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('AutoReplySettings', () => {
  it('starts with the untranslated default subject in every language until the service answers', async () => {
    await setLocale('ru');
    await open(() => new Promise(() => {}));
    expect(subject().value).toBe('Out of Office');
    expect(subject().placeholder).toBe('Нет на месте');
    expect((screen.getByRole('switch', { name: /^Enable auto-reply/ }) as HTMLInputElement).checked).toBe(false);
  });

  it.each([
    ['a failed load keeps the defaults', () => Promise.reject(new Error('Request failed (500)')), 'Out of Office', ''],
    ['an answer replaces every field it has', async () => stored, 'Away', '2027-01-05'],
    ['an answer with some fields keeps the other defaults', async () => ({ body: 'Hi' }), 'Out of Office', ''],
  ])('%s', async (_name, answer, shownSubject, endDate) => {
    await open(answer);
    expect(subject().value).toBe(shownSubject);
    expect((screen.getByLabelText('End date') as HTMLInputElement).value).toBe(endDate);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('a load that arrives after the user typed keeps what was typed and fills in the rest', async () => {
    let answer!: (value: unknown) => void;
    await open(() => new Promise((resolve) => (answer = resolve)));
    fireEvent.change(screen.getByLabelText('Message'), { target: { value: 'Back soon' } });
    fireEvent.click(screen.getByRole('switch', { name: /^Enable auto-reply/ }));
    await act(async () => answer({ ...stored, enabled: false }));
    expect((screen.getByLabelText('Message') as HTMLTextAreaElement).value).toBe('Back soon');
    expect((screen.getByRole('switch', { name: /^Enable auto-reply/ }) as HTMLInputElement).checked).toBe(true);
    expect(subject().value).toBe('Away');
    expect((screen.getByLabelText('End date') as HTMLInputElement).value).toBe('2027-01-05');
    const update = vi.spyOn(api, 'updateAutoReply').mockImplementation(async (r) => ({ ...r, success: true }));
    save();
    await act(settle);
    expect(update).toHaveBeenCalledWith({ ...stored, body: 'Back soon', enabled: true });
  });

  it('saves the whole record and shows "Auto-reply saved" for 2.5 seconds', async () => {
    await open(async () => stored);
    const update = vi.spyOn(api, 'updateAutoReply').mockImplementation(async (r) => ({ ...r, success: true }));
    fireEvent.click(screen.getByRole('switch', { name: /^Only reply to contacts/ }));
    fireEvent.change(screen.getByLabelText('Start date'), { target: { value: '' } });
    vi.useFakeTimers();
    save();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(update).toHaveBeenCalledWith({ ...stored, contactsOnly: false, startDate: '' });
    expect(hint()).toBe('Auto-reply saved');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(SAVED_NOTE_MS - 10);
    });
    expect(hint()).toBe('Auto-reply saved');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(20);
    });
    expect(hint()).toBe('Leave the dates empty to run indefinitely.');
  });

  it.each([
    [
      'a warning shows instead of the saved note',
      async () => ({ ...stored, success: true, warning: 'The automatic reply has no message.' }),
      'The automatic reply has no message.',
    ],
    [
      'a failure shows the save text',
      () => Promise.reject(new Error('The end date is before the start date')),
      'Could not save your auto-reply. Please try again.',
    ],
  ])('%s', async (_name, answer, shown) => {
    await open(async () => stored);
    vi.spyOn(api, 'updateAutoReply').mockImplementation(answer as never);
    save();
    await act(settle);
    expect(hint()).toBe(shown);
  });

  it('shows "Saving…" on the disabled button while saving', async () => {
    await open(async () => stored);
    vi.spyOn(api, 'updateAutoReply').mockImplementation(() => new Promise(() => {}));
    save();
    expect((screen.getByRole('button', { name: 'Saving…' }) as HTMLButtonElement).disabled).toBe(true);
  });
});
