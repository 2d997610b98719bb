import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Label } from '../../../../types/dedi';
import { api } from '../../api/api';
import { settle } from '../../testing/session';
import { onLabelsAnnounced } from './labelFeed';
import { LabelColorPicker } from './LabelColorPicker';
import { LabelSettings } from './LabelSettings';

const props = { user: null, folders: [], onSave: () => {} };

function labels(count: number): Label[] {
  return Array.from({ length: count }, (_, i) => ({ id: i + 1, name: `Label ${i + 1}`, color: '#22C55E' }));
}

async function open(list: Label[] | Error) {
  vi.spyOn(api, 'getLabels').mockImplementation(async () => {
    if (list instanceof Error) throw list;
    return list;
  });
  vi.spyOn(console, 'error').mockImplementation(() => {});
  const view = render(<LabelSettings {...props} />);
  await act(settle);
  return view;
}

const nameField = () => screen.getByPlaceholderText('Label name') as HTMLInputElement;
const addButton = () => screen.getByRole('button', { name: 'Add label' }) as HTMLButtonElement;
const rowNames = () => [...document.querySelectorAll('.set-row .label-row__name')].map((n) => n.textContent);

afterEach(() => vi.restoreAllMocks());

describe('LabelSettings', () => {
  it('adds a label with the chosen colour, clears the name, keeps the colour and tells the sidebar', async () => {
    const heard: Label[][] = [];
    const stop = onLabelsAnnounced((list) => heard.push(list));
    await open([{ id: 1, name: 'Work', color: '#3B82F6' }]);
    const create = vi
      .spyOn(api, 'createLabel')
      .mockImplementation(async (l) => ({ id: 2, name: l.name, color: l.color }));

    fireEvent.click(screen.getByRole('button', { name: 'Pick a colour' }));
    fireEvent.click(screen.getByRole('button', { name: '#EC4899' }));
    fireEvent.change(nameField(), { target: { value: ' Family ' } });
    fireEvent.keyDown(nameField(), { key: 'Enter' });
    await act(settle);

    expect(create).toHaveBeenCalledWith({ name: ' Family ', color: '#EC4899' });
    expect(rowNames()).toEqual(['Work', ' Family ']);
    expect(nameField().value).toBe('');
    expect((screen.getByRole('button', { name: 'Pick a colour' }) as HTMLElement).style.background).toMatch(
      /#ec4899|rgb\(236, 72, 153\)/i,
    );
    expect(screen.getByText('2 labels configured.')).toBeTruthy();
    expect(heard.at(-1)?.map((l) => l.id)).toEqual([1, 2]);
    stop();
  });

  it('ignores a blank name', async () => {
    await open([]);
    const create = vi.spyOn(api, 'createLabel');
    fireEvent.change(nameField(), { target: { value: '   ' } });
    fireEvent.click(addButton());
    await act(settle);
    expect(create).not.toHaveBeenCalled();
    expect(screen.getByText('No labels yet')).toBeTruthy();
    expect(screen.getByText('0 labels configured.')).toBeTruthy();
  });

  it.each([
    ['the service refuses at the limit', new Error('You can create up to 10 labels.')],
    ['the name is taken', new Error('A label with that name already exists')],
    ['the network fails', new Error('Cannot reach the mail server: offline')],
  ])('shows the limit text whatever the failure: %s', async (_name, failure) => {
    await open(labels(3));
    vi.spyOn(api, 'createLabel').mockRejectedValue(failure);
    fireEvent.change(nameField(), { target: { value: 'New' } });
    fireEvent.click(addButton());
    await act(settle);
    expect(screen.getByRole('alert').textContent).toBe('You can create up to 10 labels.');
    expect(nameField().value).toBe('New');
    expect(rowNames()).toHaveLength(3);
  });

  it('at ten labels disables the name and the button with the maximum note; deleting one enables them', async () => {
    await open(labels(10));
    expect(nameField().disabled).toBe(true);
    expect(addButton().disabled).toBe(true);
    expect(screen.getByText('You’ve reached the maximum of 10 labels. Delete one to add another.')).toBeTruthy();

    vi.spyOn(api, 'deleteLabel').mockResolvedValue({ success: true });
    fireEvent.click(screen.getAllByRole('button', { name: 'Delete label' })[0]!);
    await act(settle);
    expect(rowNames()).toHaveLength(9);
    expect(nameField().disabled).toBe(false);
    expect(addButton().disabled).toBe(false);
    expect(screen.queryByText(/maximum of 10 labels/)).toBeNull();
  });

  it('a refused delete shows nothing and brings the row back from the service', async () => {
    await open(labels(2));
    vi.spyOn(api, 'deleteLabel').mockRejectedValue(new Error('Not found'));
    fireEvent.click(screen.getAllByRole('button', { name: 'Delete label' })[1]!);
    await act(settle);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(rowNames()).toEqual(['Label 1', 'Label 2']);
  });

  it('a failed load shows the empty state and no error', async () => {
    await open(new Error('Request failed (500)'));
    expect(screen.getByText('No labels yet')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('LabelColorPicker', () => {
  function Harness({ initial, onChange }: { initial: string; onChange: (c: string) => void }) {
    return <LabelColorPicker value={initial} onChange={onChange} />;
  }

  it('opens on the body 6px under the swatch and marks the current colour regardless of case', () => {
    render(<Harness initial="#ef4444" onChange={() => {}} />);
    const swatch = screen.getByRole('button', { name: 'Pick a colour' });
    swatch.getBoundingClientRect = () => ({ top: 40, bottom: 64, left: 120, right: 144 }) as DOMRect;
    fireEvent.click(swatch);
    const popover = screen.getByRole('dialog');
    expect(popover.parentElement).toBe(document.body);
    expect(popover.style.top).toBe('70px');
    expect(popover.style.left).toBe('120px');
    const swatches = popover.querySelectorAll('.color-popover__swatch');
    expect(swatches).toHaveLength(18);
    expect([...popover.querySelectorAll('.is-active')].map((s) => s.getAttribute('aria-label'))).toEqual(['#EF4444']);
    fireEvent.click(document.querySelector('.color-popover__scrim')!);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it.each([
    ['six digits without the hash', 'a1b2c3', '#a1b2c3'],
    ['with the hash', '#0485F7', '#0485F7'],
  ])('a hex field with %s sets the colour and stays open', (_name, typed, expected) => {
    const onChange = vi.fn();
    render(<Harness initial="#EF4444" onChange={onChange} />);
    fireEvent.click(screen.getByRole('button', { name: 'Pick a colour' }));
    const field = screen.getByPlaceholderText('#RRGGBB') as HTMLInputElement;
    expect(field.maxLength).toBe(7);
    fireEvent.change(field, { target: { value: typed } });
    expect(onChange).toHaveBeenCalledWith(expected);
    expect(field.value).toBe(expected);
    expect(screen.getByRole('dialog')).toBeTruthy();
  });

  it('an unfinished hex text changes nothing and the preview keeps the current colour', () => {
    const onChange = vi.fn();
    render(<Harness initial="#EF4444" onChange={onChange} />);
    fireEvent.click(screen.getByRole('button', { name: 'Pick a colour' }));
    fireEvent.change(screen.getByPlaceholderText('#RRGGBB'), { target: { value: '#12' } });
    expect(onChange).not.toHaveBeenCalled();
    const preview = document.querySelector('.color-popover__preview') as HTMLElement;
    expect(preview.style.background).toMatch(/#ef4444|rgb\(239, 68, 68\)/i);
  });

  it('the hex text follows a colour chosen elsewhere', () => {
    const { rerender } = render(<Harness initial="#EF4444" onChange={() => {}} />);
    fireEvent.click(screen.getByRole('button', { name: 'Pick a colour' }));
    rerender(<Harness initial="#3B82F6" onChange={() => {}} />);
    expect((screen.getByPlaceholderText('#RRGGBB') as HTMLInputElement).value).toBe('#3B82F6');
  });
});
