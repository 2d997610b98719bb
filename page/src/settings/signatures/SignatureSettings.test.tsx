import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Preferences, Signature } from '../../../../types/dedi';
import { SignatureSettings } from './SignatureSettings';

const api = vi.hoisted(() => ({
  getSignatures: vi.fn<() => Promise<Signature[] | null>>(),
  getPreferences: vi.fn<() => Promise<Partial<Preferences> | null>>(),
  updatePreferences: vi.fn<(changes: Partial<Preferences>) => Promise<unknown>>(),
  createSignature: vi.fn<(s: unknown) => Promise<Signature | null>>(),
  updateSignature: vi.fn<(id: number, s: unknown) => Promise<Signature | null>>(),
  deleteSignature: vi.fn<(id: number) => Promise<unknown>>(),
  refreshSignatures: vi.fn<() => Promise<Signature[]>>(),
}));
vi.mock('../../api/api', () => ({ api }));

const sig = (id: number, name: string, isDefault = false): Signature => ({ id, name, body: `${name} body`, isDefault });

function renderTab() {
  return render(<SignatureSettings user={null} folders={[]} onSave={() => {}} />);
}

const rowNames = () => [...document.querySelectorAll('.set-row__title > span:first-child')].map((e) => e.textContent);
const internal = () => screen.getByLabelText('Default internal signature') as HTMLSelectElement;
const external = () => screen.getByLabelText('Default external signature') as HTMLSelectElement;

beforeEach(() => {
  for (const fn of Object.values(api)) fn.mockReset();
  api.getSignatures.mockResolvedValue([sig(1, 'Work'), sig(2, 'Short')]);
  api.getPreferences.mockResolvedValue({ defaultInternalSignatureId: 1, defaultExternalSignatureId: 2 });
  api.refreshSignatures.mockRejectedValue(new Error('offline'));
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('default signatures', () => {
  it('a refused change puts both choices back and says so; the next change clears the text', async () => {
    renderTab();
    await waitFor(() => expect(internal().value).toBe('1'));
    expect(external().value).toBe('2');

    let refuse!: (error: Error) => void;
    api.updatePreferences.mockReturnValueOnce(new Promise((_resolve, reject) => (refuse = reject)));
    fireEvent.change(internal(), { target: { value: '2' } });
    // Shown at once, saved alone.
    expect(internal().value).toBe('2');
    expect(api.updatePreferences).toHaveBeenCalledWith({ defaultInternalSignatureId: 2 });

    await act(async () => refuse(new Error('Request failed (500)')));
    expect(internal().value).toBe('1');
    expect(external().value).toBe('2');
    expect(screen.getByRole('alert').textContent).toContain('Could not save the default signature. Try again.');

    api.updatePreferences.mockResolvedValueOnce({});
    fireEvent.change(external(), { target: { value: '' } });
    expect(api.updatePreferences).toHaveBeenLastCalledWith({ defaultExternalSignatureId: null });
    expect(screen.queryByRole('alert')).toBeNull();
    expect(external().value).toBe('');
  });

  it('deleting the internal default leaves its choice on the default signature without writing preferences', async () => {
    api.deleteSignature.mockResolvedValue(null);
    renderTab();
    await waitFor(() => expect(internal().value).toBe('1'));
    fireEvent.click(screen.getAllByRole('button', { name: 'Delete signature' })[0]!);
    await waitFor(() => expect(internal().value).toBe(''));
    expect(api.deleteSignature).toHaveBeenCalledWith(1);
    expect(external().value).toBe('2');
    expect(api.updatePreferences).not.toHaveBeenCalled();
    expect(rowNames()).toEqual(['Short']);
  });
});

describe('signature form', () => {
  it('with no signatures the fresh form is the default; with one it is not', async () => {
    api.getSignatures.mockResolvedValue([]);
    renderTab();
    const toggle = () => screen.getByRole('switch', { name: /Use as default/ }) as HTMLInputElement;
    await waitFor(() => expect(api.getSignatures).toHaveBeenCalled());
    expect(toggle().checked).toBe(true);
    expect(screen.getByText('No signatures yet')).toBeTruthy();

    api.createSignature.mockResolvedValue(sig(9, 'First', true));
    api.refreshSignatures.mockResolvedValue([sig(9, 'First', true)]);
    fireEvent.change(screen.getByLabelText('Name'), { target: { value: 'First' } });
    fireEvent.click(screen.getByRole('button', { name: 'Add signature' }));
    await waitFor(() => expect(screen.getByText('1 signature saved.')).toBeTruthy());
    expect(api.createSignature).toHaveBeenCalledWith({ name: 'First', body: '', isDefault: true });
    expect(toggle().checked).toBe(false);
    expect((screen.getByLabelText('Name') as HTMLInputElement).value).toBe('');
  });

  it('a refused save changes nothing; a blank name cannot be saved', async () => {
    api.createSignature.mockRejectedValue(new Error('Request failed (500)'));
    renderTab();
    await waitFor(() => expect(screen.getByText('2 signatures saved.')).toBeTruthy());
    const add = screen.getByRole('button', { name: 'Add signature' });
    fireEvent.change(screen.getByLabelText('Name'), { target: { value: '   ' } });
    expect((add as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Name'), { target: { value: 'Third' } });
    fireEvent.change(screen.getByLabelText('Content'), { target: { value: 'Bye' } });
    fireEvent.click(add);
    await waitFor(() => expect(api.createSignature).toHaveBeenCalled());
    await act(async () => {});
    expect((screen.getByLabelText('Name') as HTMLInputElement).value).toBe('Third');
    expect((screen.getByLabelText('Content') as HTMLTextAreaElement).value).toBe('Bye');
    expect(screen.getByText('2 signatures saved.')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('editing updates in place and keeps the local list when the reload fails', async () => {
    api.updateSignature.mockResolvedValue(null);
    renderTab();
    await waitFor(() => expect(rowNames()).toEqual(['Work', 'Short']));
    fireEvent.click(screen.getAllByRole('button', { name: 'Edit signature' })[1]!);
    expect(screen.getByRole('heading', { name: 'Edit signature' })).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Name'), { target: { value: 'Shorter' } });
    fireEvent.click(screen.getByRole('button', { name: 'Update' }));
    await waitFor(() => expect(rowNames()).toEqual(['Work', 'Shorter']));
    expect(api.updateSignature).toHaveBeenCalledWith(2, { name: 'Shorter', body: 'Short body', isDefault: false });
    expect(screen.getByRole('heading', { name: 'New signature' })).toBeTruthy();
  });
});
