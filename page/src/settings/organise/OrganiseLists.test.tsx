import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { BlockedSender, Contact } from '../../../../types/dedi';
import { api } from '../../api/api';
import { settle } from '../../testing/session';
import { BlockedSettings } from './BlockedSettings';
import { ContactSettings } from './ContactSettings';

const props = { user: null, folders: [], onSave: () => {} };

afterEach(() => vi.restoreAllMocks());

describe('BlockedSettings', () => {
  const sender = (id: number, email: string): BlockedSender => ({ id, email, createdAt: '2026-03-04T10:00:00Z' });

  async function open(list: BlockedSender[]) {
    vi.spyOn(api, 'getBlockedSenders').mockResolvedValue(list);
    render(<BlockedSettings {...props} />);
    await act(settle);
  }

  it('counts addresses, dates each row, and unblocking an address listed twice removes both rows', async () => {
    await open([sender(1, 'spam@x.test'), sender(2, 'ads@y.test'), sender(3, 'spam@x.test')]);
    expect(screen.getByText('3 addresses blocked. Their mail is filtered out of your inbox.')).toBeTruthy();
    const shortDate = new Intl.DateTimeFormat(undefined, { dateStyle: 'short' }).format(
      new Date('2026-03-04T10:00:00Z'),
    );
    expect(screen.getAllByText(`Blocked ${shortDate}`)).toHaveLength(3);
    const unblock = vi
      .spyOn(api, 'unblockSender')
      .mockResolvedValue({ warning: 'That sender was not blocked.' } as never);
    fireEvent.click(screen.getAllByRole('button', { name: 'Unblock' })[0]!);
    await act(settle);
    expect(unblock).toHaveBeenCalledWith('spam@x.test');
    expect([...document.querySelectorAll('.set-row__title')].map((n) => n.textContent)).toEqual(['ads@y.test']);
    expect(screen.getByText('1 address blocked. Their mail is filtered out of your inbox.')).toBeTruthy();
    expect(screen.getByRole('status').textContent).toBe('That sender was not blocked.');
  });

  it.each([
    ['the service names the problem', new Error('Not found'), 'Not found'],
    ['the failure has no text', new Error(''), 'Could not unblock sender'],
    ['the answer was empty', new Error('Empty response (502)'), 'Empty response (502)'],
  ])('a failed unblock keeps the row and shows the error: %s', async (_name, failure, shown) => {
    await open([sender(1, 'spam@x.test')]);
    vi.spyOn(api, 'unblockSender').mockRejectedValue(failure);
    fireEvent.click(screen.getByRole('button', { name: 'Unblock' }));
    await act(settle);
    expect(screen.getByRole('alert').textContent).toBe(shown);
    expect(document.querySelector('.form-error')).toBe(screen.getByRole('alert'));
    expect(screen.getByText('spam@x.test')).toBeTruthy();
  });

  it('shows the empty state when nobody is blocked', async () => {
    await open([]);
    expect(screen.getByText('Nobody is blocked')).toBeTruthy();
    expect(screen.getByText('0 addresses blocked. Their mail is filtered out of your inbox.')).toBeTruthy();
  });
});

describe('ContactSettings', () => {
  const ada: Contact = { id: 1, email: 'ada@corvane.test', name: 'Ada Lovelace' };
  const bob: Contact = { id: 2, email: 'bob@corvane.test', name: '' };

  async function open(getContacts: (q?: string) => Promise<unknown>) {
    const spy = vi.spyOn(api, 'getContacts').mockImplementation(getContacts as never);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<ContactSettings {...props} />);
    await act(settle);
    return spy;
  }

  const titles = () => [...document.querySelectorAll('.set-row__title')].map((n) => n.textContent);

  it.each([
    ['a list', [ada, bob]],
    ['an object holding the list', { contacts: [ada, bob] }],
  ])('takes the answer as %s; rows show the name with the address under it, else the address', async (_n, answer) => {
    await open(async () => answer);
    expect(titles()).toEqual(['Ada Lovelace', 'bob@corvane.test']);
    expect(screen.getByText('ada@corvane.test')).toBeTruthy();
  });

  it.each([
    ['an unexpected answer', async () => ({ people: [ada] })],
    ['a failure', async () => Promise.reject(new Error('Request failed (500)'))],
  ])('shows the empty state after %s', async (_n, answer) => {
    await open(answer);
    expect(screen.getByText('No contacts yet')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('reloads on every change of the search with the trimmed text; spaces only list everyone', async () => {
    const spy = await open(async () => [ada]);
    const search = screen.getByPlaceholderText('Search contacts');
    for (const text of [' a', ' ad ', '   ']) fireEvent.change(search, { target: { value: text } });
    await act(settle);
    expect(spy.mock.calls.map((call) => call[0])).toEqual(['', 'a', 'ad', '']);
  });

  it('an older search answering after a newer one does not replace the list', async () => {
    const answers: Record<string, (list: Contact[]) => void> = {};
    await open((q = '') => new Promise((resolve) => (answers[q] = resolve as never)));
    fireEvent.change(screen.getByPlaceholderText('Search contacts'), { target: { value: 'bo' } });
    await act(async () => {
      answers.bo!([bob]);
      await settle();
      answers['']!([ada, bob]);
      await settle();
    });
    expect(titles()).toEqual(['bob@corvane.test']);
  });

  it('adds a trimmed contact, clears the form and lists again', async () => {
    const spy = await open(async () => [ada]);
    const create = vi.spyOn(api, 'createContact').mockResolvedValue({ id: 3 });
    fireEvent.change(screen.getByPlaceholderText('Email'), { target: { value: '  cy@corvane.test ' } });
    fireEvent.change(screen.getByPlaceholderText('Name (optional)'), { target: { value: ' Cy ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Add contact' }));
    await act(settle);
    expect(create).toHaveBeenCalledWith({ email: 'cy@corvane.test', name: 'Cy' });
    expect((screen.getByPlaceholderText('Email') as HTMLInputElement).value).toBe('');
    expect((screen.getByPlaceholderText('Name (optional)') as HTMLInputElement).value).toBe('');
    expect(spy).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['adding', 'createContact', 'That contact already exists', 'That contact already exists'],
    ['adding', 'createContact', '', 'Could not add contact.'],
    ['removing', 'deleteContact', 'Not found', 'Not found'],
    ['removing', 'deleteContact', '', 'Could not remove contact.'],
  ] as const)('a failure %s shows "%s" or the fallback', async (what, call, message, shown) => {
    await open(async () => [ada]);
    vi.spyOn(api, call).mockRejectedValue(new Error(message));
    if (what === 'adding') {
      fireEvent.change(screen.getByPlaceholderText('Email'), { target: { value: 'ada@corvane.test' } });
      fireEvent.click(screen.getByRole('button', { name: 'Add contact' }));
    } else {
      fireEvent.click(screen.getByRole('button', { name: 'Remove' }));
    }
    await act(settle);
    expect(screen.getByRole('alert').textContent).toBe(shown);
    expect(titles()).toEqual(['Ada Lovelace']);
  });

  it('shows "Saving…" on the disabled button while adding', async () => {
    await open(async () => []);
    vi.spyOn(api, 'createContact').mockImplementation(() => new Promise(() => {}));
    fireEvent.change(screen.getByPlaceholderText('Email'), { target: { value: 'x@y.test' } });
    fireEvent.click(screen.getByRole('button', { name: 'Add contact' }));
    const button = screen.getByRole('button', { name: 'Saving…' }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
  });
});
