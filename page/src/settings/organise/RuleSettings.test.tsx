import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Folder, Label, Rule } from '../../../../types/dedi';
import { api } from '../../api/api';
import { mergeStandardFolders } from '../../core/folders';
import { settle } from '../../testing/session';
import { RuleSettings } from './RuleSettings';

function folder(name: string, displayName = name, role?: Folder['role']): Folder {
  return { name, displayName, messageCount: 0, unreadCount: 0, children: [], ...(role ? { role } : {}) };
}

const tree = mergeStandardFolders([folder('INBOX', 'Inbox', 'inbox'), folder('Receipts')]);
const LABELS: Label[] = [
  { id: 4, name: 'Work', color: '#3B82F6' },
  { id: 9, name: 'Family', color: '#EF4444' },
];

function rule(patch: Partial<Rule>): Rule {
  return {
    id: 1,
    name: 'Invoices',
    matchField: 'subject',
    matchType: 'contains',
    matchValue: 'invoice',
    action: 'move',
    actionValue: 'Receipts',
    enabled: true,
    ...patch,
  };
}

async function open(rules: Rule[], options: { folders?: Folder[]; labels?: Label[] } = {}) {
  vi.spyOn(api, 'getFilters').mockResolvedValue(rules);
  vi.spyOn(api, 'getLabels').mockResolvedValue(options.labels ?? LABELS);
  vi.spyOn(console, 'error').mockImplementation(() => {});
  render(<RuleSettings user={null} folders={options.folders ?? tree} onSave={() => {}} />);
  await act(settle);
}

const byLabel = (name: string) => screen.getByLabelText(name) as HTMLSelectElement & HTMLInputElement;
const saveButton = () => screen.getByRole('button', { name: /^(Create rule|Update rule)$/ }) as HTMLButtonElement;
const foot = () => document.querySelector('.set-card__hint')!.textContent;
const summaries = () => [...document.querySelectorAll('.rule-summary')].map((s) => s.textContent);

function fill(name: string, patch: Record<string, string> = {}) {
  fireEvent.change(screen.getByPlaceholderText('e.g. Invoices to Finance'), { target: { value: name } });
  for (const [label, value] of Object.entries(patch)) fireEvent.change(byLabel(label), { target: { value } });
}

afterEach(() => vi.restoreAllMocks());

describe('RuleSettings', () => {
  it('lists rules in order with their summaries, unknown values readable', async () => {
    await open([
      rule({}),
      rule({ id: 2, name: 'Family', matchField: 'from', matchValue: 'mum', action: 'label', actionValue: 'label:9' }),
      rule({ id: 3, name: 'Odd', matchType: 'sounds_like' as Rule['matchType'], action: 'mark_read', actionValue: '' }),
    ]);
    expect(screen.getByText('3 rules configured.')).toBeTruthy();
    expect(summaries()).toEqual([
      'If Subject Contains “invoice” → Move to folder Receipts',
      'If From Contains “mum” → Apply label Family',
      'If Subject sounds like “invoice” → Mark as read',
    ]);
    expect(document.querySelector('.rule-summary strong')?.textContent).toBe('Subject');
    expect(foot()).toBe('Rules run in order, top to bottom.');
  });

  it('a new rule starts as a move to the first folder, without favourites among the choices', async () => {
    await open([]);
    expect(screen.getByText('No rules yet')).toBeTruthy();
    const folders = byLabel('Folder');
    expect(folders.value).toBe('INBOX');
    expect([...folders.options].map((o) => o.value)).not.toContain('__favorites');
    expect(saveButton().disabled).toBe(true);
    fill('Receipts rule');
    expect(saveButton().disabled).toBe(false);
  });

  it.each([
    ['a move while no folder exists', { folders: [] as Folder[] }, 'move', '', false, 'No folders available'],
    ['a label while no label exists', { labels: [] as Label[] }, 'label', '', false, 'No labels available'],
    ['a forward with an empty address', {}, 'forward', '', true, null],
  ])('whether it can be saved: %s', async (_name, options, action, value, savable, empty) => {
    await open([], options);
    fill('Rule', { Action: action });
    expect(saveButton().disabled).toBe(!savable);
    if (empty) expect(screen.getByRole('option', { name: empty })).toBeTruthy();
    else expect(byLabel('Forward to').value).toBe(value);
  });

  it('creates a rule with the whole form, appends it, shows the service warning and resets the form', async () => {
    await open([rule({})]);
    const create = vi.spyOn(api, 'createFilter').mockImplementation(async (input) => ({
      ...input,
      id: 7,
      warning: 'This rule has no forwarding address, so it will not forward anything.',
    }));
    fill('Forward all', { Field: 'any', 'Match type': 'ends_with', Action: 'forward' });
    fireEvent.click(saveButton());
    await act(settle);
    expect(create).toHaveBeenCalledWith({
      name: 'Forward all',
      matchField: 'any',
      matchType: 'ends_with',
      matchValue: '',
      action: 'forward',
      actionValue: '',
      enabled: true,
    });
    expect(summaries()).toHaveLength(2);
    expect(foot()).toBe('This rule has no forwarding address, so it will not forward anything.');
    expect((screen.getByPlaceholderText('e.g. Invoices to Finance') as HTMLInputElement).value).toBe('');
  });

  it('edits a rule in place; a label saved by its name shows as that label', async () => {
    await open([rule({}), rule({ id: 2, name: 'Family', action: 'label', actionValue: 'Family', enabled: false })]);
    fireEvent.click(screen.getAllByRole('button', { name: 'Edit rule' })[1]!);
    expect(screen.getByText('Edit rule', { selector: 'h2' })).toBeTruthy();
    expect(byLabel('Label').value).toBe('label:9');
    const update = vi.spyOn(api, 'updateFilter').mockImplementation(async (id, input) => ({ ...input, id }));
    fill('Family mail');
    fireEvent.click(screen.getByRole('button', { name: 'Update rule' }));
    await act(settle);
    expect(update).toHaveBeenCalledWith(2, expect.objectContaining({ actionValue: 'label:9', enabled: false }));
    expect(screen.getAllByText(/^(Invoices|Family mail)$/).map((n) => n.textContent)).toEqual([
      'Invoices',
      'Family mail',
    ]);
    expect(screen.getByText('New rule')).toBeTruthy();
  });

  it('a failed save keeps the form and says so', async () => {
    await open([]);
    vi.spyOn(api, 'createFilter').mockRejectedValue(new Error('Folder "X" not found'));
    fill('Keep me');
    fireEvent.click(saveButton());
    await act(settle);
    expect(foot()).toBe('Could not save the rule. Please try again.');
    expect((screen.getByPlaceholderText('e.g. Invoices to Finance') as HTMLInputElement).value).toBe('Keep me');
  });

  it('switching the action away from a move and back gives the first folder again', async () => {
    await open([]);
    fireEvent.change(byLabel('Folder'), { target: { value: 'Receipts' } });
    fireEvent.change(byLabel('Action'), { target: { value: 'mark_read' } });
    fireEvent.change(byLabel('Action'), { target: { value: 'move' } });
    expect(byLabel('Folder').value).toBe('INBOX');
  });

  it('deletes after confirmation, resetting the form when that rule was being edited', async () => {
    await open([rule({})]);
    fireEvent.click(screen.getByRole('button', { name: 'Edit rule' }));
    vi.spyOn(api, 'deleteFilter').mockResolvedValue({ success: true } as never);
    fireEvent.click(screen.getByRole('button', { name: 'Delete rule' }));
    const dialog = screen.getByRole('dialog');
    expect(within(dialog).getByText('Delete the “Invoices” rule? This can’t be undone.')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Delete' }));
    await act(settle);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByText('No rules yet')).toBeTruthy();
    expect(screen.getByText('New rule')).toBeTruthy();
  });

  it('a failed delete keeps the dialog, refuses to close while busy, and says so in the dialog only', async () => {
    await open([rule({})]);
    let fail: (error: Error) => void = () => {};
    vi.spyOn(api, 'deleteFilter').mockImplementation(
      () => new Promise((_resolve, reject) => (fail = reject as (error: Error) => void)),
    );
    fireEvent.click(screen.getByRole('button', { name: 'Delete rule' }));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Delete' }));
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.getByRole('dialog')).toBeTruthy();
    await act(async () => {
      fail(new Error('Request failed (500)'));
      await settle();
    });
    expect(screen.getByRole('dialog').textContent).toContain('Could not delete the rule. Please try again.');
    expect(foot()).toBe('Rules run in order, top to bottom.');
    expect(summaries()).toHaveLength(1);
    // Cancelled: the failure goes with the dialog, and the form never showed it.
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.queryByText('Could not delete the rule. Please try again.')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Delete rule' }));
    expect(screen.getByRole('dialog').textContent).not.toContain('Could not delete the rule.');
  });
});
