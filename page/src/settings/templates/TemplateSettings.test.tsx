import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Template } from '../../../../types/dedi';
import { TemplateSettings } from './TemplateSettings';

const api = vi.hoisted(() => ({
  getTemplates: vi.fn<() => Promise<Template[] | null>>(),
  createTemplate: vi.fn<(t: unknown) => Promise<Template | null>>(),
  updateTemplate: vi.fn<(id: number, t: unknown) => Promise<Template | null>>(),
  deleteTemplate: vi.fn<(id: number) => Promise<unknown>>(),
}));
vi.mock('../../api/api', () => ({ api }));

const intro: Template = {
  id: 5,
  name: 'Intro',
  subject: 'Hello',
  body: 'Nice to meet you',
  category: 'legal' as Template['category'],
  usageCount: 3,
};

beforeEach(() => {
  for (const fn of Object.values(api)) fn.mockReset();
  api.getTemplates.mockResolvedValue([intro]);
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

function renderTab() {
  return render(<TemplateSettings user={null} folders={[]} onSave={() => {}} />);
}

describe('templates', () => {
  it('a template of an unknown category shows as General with its uses', async () => {
    renderTab();
    const row = (await screen.findByText('Intro')).closest('li')!;
    expect(within(row).getByText('General').className).toContain('chip');
    expect(within(row).getByText('3 uses')).toBeTruthy();
    expect(within(row).getByText('Hello')).toBeTruthy();
  });

  it('editing a template of an unknown category keeps the category as the service had it', async () => {
    renderTab();
    await screen.findByText('Intro');
    fireEvent.click(screen.getByRole('button', { name: 'Edit template' }));
    expect((screen.getByLabelText('Category') as HTMLSelectElement).value).toBe('legal');
    fireEvent.change(screen.getByLabelText('Subject'), { target: { value: 'Hello again' } });
    api.updateTemplate.mockResolvedValueOnce({ ...intro, subject: 'Hello again' });
    fireEvent.click(screen.getByRole('button', { name: 'Update' }));
    await waitFor(() => expect(api.updateTemplate).toHaveBeenCalledTimes(1));
    expect(api.updateTemplate).toHaveBeenCalledWith(5, {
      name: 'Intro',
      subject: 'Hello again',
      body: 'Nice to meet you',
      category: 'legal',
    });
    // Choosing a known one still works.
    await screen.findByRole('button', { name: 'Add template' });
    fireEvent.click(screen.getByRole('button', { name: 'Edit template' }));
    fireEvent.change(screen.getByLabelText('Category'), { target: { value: 'sales' } });
    api.updateTemplate.mockResolvedValueOnce({ ...intro, category: 'sales' });
    fireEvent.click(screen.getByRole('button', { name: 'Update' }));
    await waitFor(() =>
      expect(api.updateTemplate).toHaveBeenLastCalledWith(5, expect.objectContaining({ category: 'sales' })),
    );
  });

  it('a refused delete keeps the dialog open with the failure; it cannot be cancelled while running', async () => {
    renderTab();
    await screen.findByText('Intro');
    let refuse!: (error: Error) => void;
    api.deleteTemplate.mockReturnValueOnce(new Promise((_resolve, reject) => (refuse = reject)));
    fireEvent.click(screen.getByRole('button', { name: 'Delete template' }));
    const dialog = screen.getByRole('dialog');
    expect(dialog.textContent).toContain('Delete the “Intro” template? This can’t be undone.');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Delete' }));
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.getByRole('dialog')).toBeTruthy();

    await act(async () => refuse(new Error('Request failed (500)')));
    expect(screen.getByRole('dialog').textContent).toContain('Could not delete the template. Please try again.');
    expect(screen.getByText('Intro')).toBeTruthy();

    api.deleteTemplate.mockResolvedValueOnce(null);
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(screen.queryByText('Intro')).toBeNull();
    expect(screen.getByText('No templates yet')).toBeTruthy();
  });

  it('loading and saving failures are shown; a save puts the answer into the list', async () => {
    api.getTemplates.mockRejectedValueOnce(new Error('offline'));
    renderTab();
    expect((await screen.findByRole('alert')).textContent).toContain('Could not load templates. Please try again.');

    const add = screen.getByRole('button', { name: 'Add template' });
    fireEvent.change(screen.getByLabelText('Template name'), { target: { value: 'Follow' } });
    expect((add as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Subject'), { target: { value: 'Checking in' } });
    expect((add as HTMLButtonElement).disabled).toBe(false);

    api.createTemplate.mockRejectedValueOnce(new Error('Request failed (422)'));
    fireEvent.click(add);
    expect(await screen.findByText('Could not save the template. Please check the fields and try again.')).toBeTruthy();
    expect((screen.getByLabelText('Template name') as HTMLInputElement).value).toBe('Follow');

    api.createTemplate.mockResolvedValueOnce({ ...intro, id: 8, name: 'Follow', category: 'follow-up', usageCount: 0 });
    fireEvent.change(screen.getByLabelText('Category'), { target: { value: 'follow-up' } });
    fireEvent.click(screen.getByRole('button', { name: 'Add template' }));
    const row = (await screen.findByText('Follow')).closest('li')!;
    expect(within(row).getByText('Follow-up')).toBeTruthy();
    expect(api.createTemplate).toHaveBeenLastCalledWith({
      name: 'Follow',
      subject: 'Checking in',
      body: '',
      category: 'follow-up',
    });
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByText('1 template saved.')).toBeTruthy();
  });
});
