import { fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { SETTINGS_TABS } from '../core/routes';
import { SettingsPane } from './SettingsPane';
import { settingsTabs } from './settingsTabs';

const api = vi.hoisted(() => ({
  getTemplates: vi.fn(() => Promise.resolve([])),
  getSignatures: vi.fn(() => Promise.resolve([])),
  getPreferences: vi.fn(() => Promise.resolve({})),
  getQuota: vi.fn(() => Promise.resolve({ quota: null })),
}));
vi.mock('../api/api', () => ({ api }));

function renderPane(activeTab: string, onTabChange = vi.fn()) {
  const props = { user: null, folders: [], onTabChange, onClose: vi.fn(), onSave: vi.fn() };
  const view = render(<SettingsPane {...props} activeTab={activeTab} />);
  return { ...view, props, show: (tab: string) => view.rerender(<SettingsPane {...props} activeTab={tab} />) };
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('settings frame', () => {
  it('offers the tabs the addresses know, in their order', () => {
    expect(settingsTabs.map((tab) => tab.key)).toEqual([...SETTINGS_TABS]);
  });

  it('an unknown tab shows the first one; the column and the back button call the controller', () => {
    const { props } = renderPane('nonsense');
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Profile');
    const nav = screen.getByRole('navigation', { name: 'Settings' });
    const current = nav.querySelector('.is-active')!;
    expect(current.textContent).toBe('Profile');
    fireEvent.click(screen.getByRole('button', { name: 'Blocked' }));
    expect(props.onTabChange).toHaveBeenCalledWith('blocked');
    fireEvent.click(screen.getByRole('button', { name: 'Back to mail' }));
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });

  it('leaving a tab drops what was typed in it', async () => {
    const { show } = renderPane('templates');
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Templates');
    fireEvent.change(screen.getByLabelText('Template name'), { target: { value: 'Half written' } });
    show('signatures');
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Signatures');
    show('templates');
    expect((screen.getByLabelText('Template name') as HTMLInputElement).value).toBe('');
    await screen.findByText('No templates yet');
  });
});
