import { act, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { RecipientSuggestion } from '../../../types/dedi';
import { RecipientField } from './RecipientField';

interface Pending {
  token: string;
  resolve: (list: RecipientSuggestion[] | null) => void;
  reject: (error: Error) => void;
}

let requests: Pending[];

function suggest(token: string): Promise<RecipientSuggestion[] | null> {
  return new Promise((resolve, reject) => requests.push({ token, resolve, reject }));
}

function Field({ initial = '' }: { initial?: string }) {
  const [value, setValue] = useState(initial);
  return (
    <RecipientField id="to" label="To" placeholder="Recipients" value={value} onChange={setValue} suggest={suggest} />
  );
}

const GRACE: RecipientSuggestion = { name: 'Grace Hopper', email: 'grace@corvane.test', source: 'contacts' };
const GRANT: RecipientSuggestion = { name: '', email: 'grant@fernhill.test', source: 'recent' };

function input(): HTMLInputElement {
  return screen.getByRole('combobox') as HTMLInputElement;
}

function type(text: string): void {
  fireEvent.change(input(), { target: { value: text } });
}

async function advance(ms: number): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

async function answer(request: Pending | undefined, list: RecipientSuggestion[] | null): Promise<void> {
  await act(async () => {
    request!.resolve(list);
    await Promise.resolve();
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  requests = [];
});

afterEach(() => {
  vi.useRealTimers();
});

describe('recipient suggestions', () => {
  it('ask once typing has paused for 150 ms, and only from two characters of the last address', async () => {
    render(<Field />);
    type('g');
    await advance(500);
    expect(requests).toEqual([]);

    type('gr');
    await advance(100);
    type('gra');
    await advance(149);
    expect(requests).toEqual([]);
    await advance(1);
    expect(requests.map((r) => r.token)).toEqual(['gra']);

    // After a separator the new address is the token, and one character is not enough.
    type('gra, m');
    await advance(500);
    expect(requests).toHaveLength(1);
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('show "Searching…" while the first answer is out, then only the latest answer', async () => {
    render(<Field />);
    type('gr');
    await advance(150);
    expect(screen.getByRole('listbox').textContent).toBe('Searching…');

    type('gra');
    await advance(150);
    expect(requests.map((r) => r.token)).toEqual(['gr', 'gra']);
    await answer(requests[1], [GRACE]);
    // The earlier request answers last; its entries never replace the newer ones.
    await answer(requests[0], [GRANT]);
    const options = screen.getAllByRole('option');
    expect(options).toHaveLength(1);
    expect(options[0]!.textContent).toContain('Grace Hopper');
    expect(options[0]!.textContent).toContain('grace@corvane.test');
    expect(options[0]!.textContent).toContain('contacts');
  });

  it('a failed request shows no entries', async () => {
    render(<Field />);
    type('gr');
    await advance(150);
    await act(async () => {
      requests[0]!.reject(new Error('offline'));
      await Promise.resolve();
    });
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('leaving the field closes the list after 120 ms; pressing on an entry keeps the focus and choosing replaces the token', async () => {
    render(<Field initial="ada@corvane.test, " />);
    input().focus();
    type('ada@corvane.test, gr');
    await advance(150);
    await answer(requests[0], [GRACE, GRANT]);

    fireEvent.blur(input());
    await advance(119);
    expect(screen.getByRole('listbox')).toBeTruthy();
    await advance(1);
    expect(screen.queryByRole('listbox')).toBeNull();

    type('ada@corvane.test, gra');
    await advance(150);
    await answer(requests[1], [GRACE, GRANT]);
    const [first] = screen.getAllByRole('option');
    // The press does not move the focus, so the field does not blur under the click.
    expect(fireEvent.mouseDown(first!)).toBe(false);
    fireEvent.click(first!);
    expect(input().value).toBe('ada@corvane.test, Grace Hopper <grace@corvane.test>, ');
    expect(screen.queryByRole('listbox')).toBeNull();
  });
});
