import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Preferences, QuotaResponse, User } from '../../../../types/dedi';
import { AdvancedSettings } from './AdvancedSettings';

const api = vi.hoisted(() => ({
  getPreferences: vi.fn<() => Promise<Partial<Preferences> | null>>(),
  updatePreferences: vi.fn<(changes: Partial<Preferences>) => Promise<unknown>>(),
  getQuota: vi.fn<() => Promise<QuotaResponse | null>>(),
  clearCache: vi.fn<() => Promise<unknown>>(),
}));
vi.mock('../../api/api', () => ({ api }));
const reloadPage = vi.hoisted(() => vi.fn());
vi.mock('./reload', () => ({ reloadPage }));

const MB = 1024 * 1024;
const user = { email: 'ada@corvane.test', name: 'Ada', warnExternalEmail: false } as User;

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: Error) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

beforeEach(() => {
  for (const fn of Object.values(api)) fn.mockReset();
  reloadPage.mockReset();
  api.getPreferences.mockResolvedValue({ warnExternalEmail: false });
  api.getQuota.mockResolvedValue({
    quota: { usedBytes: 80 * MB, limitBytes: 100 * MB, remainingBytes: 20 * MB, usedPercent: 80 },
  });
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
});

const warnSwitch = () => screen.getByRole('switch', { name: /Warn me when the email is external/ }) as HTMLInputElement;

describe('advanced settings', () => {
  it('the storage card shows the remaining space, a warning meter and the legend', async () => {
    render(<AdvancedSettings user={user} folders={[]} onSave={() => {}} />);
    expect(screen.getByText('Checking usage…')).toBeTruthy();
    const meter = await screen.findByRole('meter');
    expect(meter.className).toBe('storage-meter is-warning');
    expect((meter.firstElementChild as HTMLElement).style.width).toBe('80%');
    expect(document.querySelector('.storage__remaining')!.textContent).toBe('20 MB remaining');
    expect(screen.getByText('80 MB of 100 MB used (80%)')).toBeTruthy();
  });

  it('a quota answer that arrives after the tab was left does not reach the tab opened again', async () => {
    const first = deferred<QuotaResponse | null>();
    api.getQuota.mockReturnValueOnce(first.promise).mockResolvedValueOnce({ quota: null });
    const view = render(<AdvancedSettings user={user} folders={[]} onSave={() => {}} />);
    view.unmount();
    render(<AdvancedSettings user={user} folders={[]} onSave={() => {}} />);
    await screen.findByText("Storage usage isn't available for this mailbox right now.");
    await act(async () =>
      first.resolve({ quota: { usedBytes: MB, limitBytes: 100 * MB, remainingBytes: 99 * MB, usedPercent: 1 } }),
    );
    expect(screen.queryByRole('meter')).toBeNull();
    expect(screen.getByText("Storage usage isn't available for this mailbox right now.")).toBeTruthy();
  });

  it('a failed quota read says so', async () => {
    api.getQuota.mockRejectedValue(new Error('offline'));
    render(<AdvancedSettings user={user} folders={[]} onSave={() => {}} />);
    expect(await screen.findByText('Could not read storage usage right now.')).toBeTruthy();
  });

  it('the external-mail switch hands the controller the new user on success and springs back on failure', async () => {
    const onSave = vi.fn();
    render(<AdvancedSettings user={user} folders={[]} onSave={onSave} />);
    await waitFor(() => expect(api.getPreferences).toHaveBeenCalled());
    api.updatePreferences.mockResolvedValueOnce({});
    fireEvent.click(warnSwitch());
    expect(warnSwitch().checked).toBe(true);
    expect(api.updatePreferences).toHaveBeenCalledWith({ warnExternalEmail: true });
    await waitFor(() => expect(onSave).toHaveBeenCalledWith({ ...user, warnExternalEmail: true }));

    const refused = deferred<unknown>();
    api.updatePreferences.mockReturnValueOnce(refused.promise);
    fireEvent.click(warnSwitch());
    expect(warnSwitch().checked).toBe(false);
    await act(async () => refused.reject(new Error('Request failed (500)')));
    expect(warnSwitch().checked).toBe(true);
    expect(screen.getByRole('alert').textContent).toBe('Could not save that setting. Try again.');
    expect(onSave).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['while the change is being saved', true],
    ['after the change was saved', false],
  ])('a preferences answer read before the change does not turn the switch back %s', async (_when, pending) => {
    const late = deferred<Partial<Preferences> | null>();
    const saving = deferred<unknown>();
    api.getPreferences.mockReturnValueOnce(late.promise);
    api.updatePreferences.mockReturnValueOnce(saving.promise);
    const onSave = vi.fn();
    render(<AdvancedSettings user={user} folders={[]} onSave={onSave} />);
    fireEvent.click(warnSwitch());
    if (!pending) await act(async () => saving.resolve({}));
    await act(async () => late.resolve({ warnExternalEmail: false }));
    expect(warnSwitch().checked).toBe(true);
    if (pending) await act(async () => saving.resolve({}));
    expect(warnSwitch().checked).toBe(true);
    expect(onSave).toHaveBeenCalledWith({ ...user, warnExternalEmail: true });
  });

  it('after a refused change the preferences answer still applies', async () => {
    const late = deferred<Partial<Preferences> | null>();
    api.getPreferences.mockReturnValueOnce(late.promise);
    api.updatePreferences.mockRejectedValueOnce(new Error('Request failed (500)'));
    render(<AdvancedSettings user={user} folders={[]} onSave={() => {}} />);
    fireEvent.click(warnSwitch());
    await screen.findByRole('alert');
    expect(warnSwitch().checked).toBe(false);
    await act(async () => late.resolve({ warnExternalEmail: true }));
    expect(warnSwitch().checked).toBe(true);
  });

  it('clearing the cache reloads the page 600 ms after success; a failure enables the button again', async () => {
    render(<AdvancedSettings user={user} folders={[]} onSave={() => {}} />);
    await screen.findByRole('meter');
    api.clearCache.mockRejectedValueOnce(new Error('offline'));
    fireEvent.click(screen.getByRole('button', { name: 'Clear cache' }));
    expect(await screen.findByText('Could not clear cache. Try again.')).toBeTruthy();
    const button = screen.getByRole('button', { name: 'Clear cache' }) as HTMLButtonElement;
    expect(button.disabled).toBe(false);

    vi.useFakeTimers();
    const clearing = deferred<unknown>();
    api.clearCache.mockReturnValueOnce(clearing.promise);
    fireEvent.click(button);
    expect(screen.getByRole('button', { name: 'Clearing…' })).toBeTruthy();
    await act(async () => clearing.resolve({ success: true }));
    expect(screen.getByText('Cache cleared. Reloading mail…')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Clear cache' }) as HTMLButtonElement).disabled).toBe(true);
    act(() => {
      vi.advanceTimersByTime(599);
    });
    expect(reloadPage).not.toHaveBeenCalled();
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(reloadPage).toHaveBeenCalledTimes(1);
  });

  it('the appearance card belongs to the desktop build only', async () => {
    const view = render(<AdvancedSettings user={user} folders={[]} onSave={() => {}} />);
    expect(screen.queryByRole('radiogroup', { name: 'Appearance' })).toBeNull();
    view.unmount();
    document.documentElement.classList.add('desktop-app');
    render(<AdvancedSettings user={user} folders={[]} onSave={() => {}} />);
    fireEvent.click(screen.getByRole('radio', { name: /Dark/ }));
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    expect((screen.getByRole('radio', { name: /Dark/ }) as HTMLInputElement).checked).toBe(true);
    await screen.findByRole('meter');
  });
});
