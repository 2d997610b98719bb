import { act, render } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeShell } from '../shell/fakeShell';
import type { UpdateOffer } from './updater';

type PromptModule = typeof import('./startupUpdatePrompt');

const OFFER: UpdateOffer = {
  available: true,
  currentVersion: '1.0.4',
  version: '1.0.5',
  date: null,
  body: '  Faster search.\n',
  rawJson: {},
  rid: 9,
  canInstall: true,
  cannotInstall: null,
};

let shell: FakeShell;
let offered: unknown;
let confirm: ReturnType<typeof vi.fn<(text?: string) => boolean>>;
let alert: ReturnType<typeof vi.fn<(text?: string) => void>>;

// A fresh page load: the module's own state starts over; session storage stays as it is.
async function pageLoad(): Promise<PromptModule> {
  vi.resetModules();
  return import('./startupUpdatePrompt');
}

async function flush(): Promise<void> {
  await act(async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
  });
}

async function wait(ms: number): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
  await flush();
}

function checks(): number {
  return shell.commandCalls('plugin:updater|check').length;
}

beforeEach(() => {
  vi.useFakeTimers();
  window.__APP_CONFIG__ = { projectName: 'Corvane' };
  shell = new FakeShell().install();
  offered = OFFER;
  shell.onCommand('plugin:updater|check', () => offered);
  shell.onCommand('plugin:updater|download_and_install', () => null);
  shell.onCommand('plugin:process|restart', () => null);
  confirm = vi.fn<(text?: string) => boolean>(() => false);
  alert = vi.fn<(text?: string) => void>();
  vi.spyOn(window, 'confirm').mockImplementation(confirm);
  vi.spyOn(window, 'alert').mockImplementation(alert);
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('the automatic update offer', () => {
  it('looks 4 s after the mail view starts and asks with the notes; declining installs nothing', async () => {
    const { StartupUpdatePrompt } = await pageLoad();
    render(<StartupUpdatePrompt active />);
    await wait(3_999);
    expect(checks()).toBe(0);
    await wait(1);
    expect(checks()).toBe(1);
    expect(confirm.mock.calls).toEqual([
      ['Corvane 1.0.5 is available.\n\nFaster search.\n\nDownload and install now? The app will restart.'],
    ]);
    expect(window.sessionStorage.getItem('velmora.desktop.update.prompted')).toBe('1.0.5');
    expect(shell.commandCalls('plugin:updater|download_and_install')).toEqual([]);
  });

  it('installs when confirmed and restarts; a failed install is told in an alert', async () => {
    confirm.mockReturnValue(true);
    let { StartupUpdatePrompt } = await pageLoad();
    render(<StartupUpdatePrompt active />);
    await wait(4_000);
    expect(shell.commandCalls('plugin:updater|download_and_install').map((a) => a.rid)).toEqual([9]);
    expect(shell.commandCalls('plugin:process|restart')).toEqual([{}]);
    expect(alert).not.toHaveBeenCalled();

    window.sessionStorage.clear();
    shell.onCommand('plugin:updater|download_and_install', () => {
      throw '';
    });
    ({ StartupUpdatePrompt } = await pageLoad());
    render(<StartupUpdatePrompt active />);
    await wait(4_000);
    expect(alert.mock.calls).toEqual([['Could not install the update. Try again from Settings → Advanced.']]);
  });

  it.each([
    ['empty notes', ''],
    ['whitespace-only notes', ' \n\t '],
  ])('an offer with %s is announced without a notes paragraph', async (_what, body) => {
    offered = { ...OFFER, body };
    const { StartupUpdatePrompt } = await pageLoad();
    render(<StartupUpdatePrompt active />);
    await wait(4_000);
    expect(confirm.mock.calls).toEqual([
      ['Corvane 1.0.5 is available.\n\nDownload and install now? The app will restart.'],
    ]);
  });

  it.each<[string, () => unknown]>([
    ['no update', () => null],
    [
      'a failed check',
      () => {
        throw 'The update server could not be reached: refused';
      },
    ],
  ])('%s ends silently', async (_what, answer) => {
    shell.onCommand('plugin:updater|check', answer);
    const { StartupUpdatePrompt } = await pageLoad();
    render(<StartupUpdatePrompt active />);
    await wait(4_000);
    expect(checks()).toBe(1);
    expect(confirm).not.toHaveBeenCalled();
    expect(alert).not.toHaveBeenCalled();
    expect(window.sessionStorage.getItem('velmora.desktop.update.prompted')).toBeNull();
  });

  it('never asks a copy that cannot update itself (installed by the package manager)', async () => {
    offered = {
      ...OFFER,
      canInstall: false,
      cannotInstall: 'This copy was installed by the package manager. Update it the way it was installed.',
    };
    const { StartupUpdatePrompt } = await pageLoad();
    render(<StartupUpdatePrompt active />);
    await wait(4_000);
    expect(checks()).toBe(1);
    expect(confirm).not.toHaveBeenCalled();
    expect(alert).not.toHaveBeenCalled();
    expect(shell.commandCalls('plugin:updater|download_and_install')).toEqual([]);
  });

  it('does not run while inactive (signed out, or adding an account)', async () => {
    const { StartupUpdatePrompt } = await pageLoad();
    render(<StartupUpdatePrompt active={false} />);
    await wait(10_000);
    expect(checks()).toBe(0);
  });

  it('is given up for the page load when the mail view stops within the 4 s, and not re-armed', async () => {
    const { StartupUpdatePrompt } = await pageLoad();
    const view = render(<StartupUpdatePrompt active />);
    await wait(2_000);
    view.rerender(<StartupUpdatePrompt active={false} />);
    await wait(10_000);
    view.rerender(<StartupUpdatePrompt active />);
    await wait(10_000);
    expect(checks()).toBe(0);
  });

  it('is given up when the root goes away within the 4 s', async () => {
    const { StartupUpdatePrompt } = await pageLoad();
    const view = render(<StartupUpdatePrompt active />);
    await wait(1_000);
    view.unmount();
    await wait(10_000);
    expect(checks()).toBe(0);
  });

  it('runs once per page load, also after signing out and in again', async () => {
    const { StartupUpdatePrompt } = await pageLoad();
    const view = render(<StartupUpdatePrompt active />);
    await wait(4_000);
    view.rerender(<StartupUpdatePrompt active={false} />);
    view.rerender(<StartupUpdatePrompt active />);
    view.unmount();
    render(<StartupUpdatePrompt active />);
    await wait(20_000);
    expect(checks()).toBe(1);
    expect(confirm).toHaveBeenCalledTimes(1);
  });

  it('a declined version is not offered again after a reload in the same session; a newer one is', async () => {
    let { StartupUpdatePrompt } = await pageLoad();
    let view = render(<StartupUpdatePrompt active />);
    await wait(4_000);
    expect(confirm).toHaveBeenCalledTimes(1);
    view.unmount();

    ({ StartupUpdatePrompt } = await pageLoad());
    view = render(<StartupUpdatePrompt active />);
    await wait(4_000);
    expect(checks()).toBe(2);
    expect(confirm).toHaveBeenCalledTimes(1);
    view.unmount();

    offered = { ...OFFER, version: '1.0.6', body: '' };
    ({ StartupUpdatePrompt } = await pageLoad());
    render(<StartupUpdatePrompt active />);
    await wait(4_000);
    expect(confirm).toHaveBeenCalledTimes(2);
    expect(confirm.mock.calls[1]?.[0]).toContain('Corvane 1.0.6 is available.');
    expect(window.sessionStorage.getItem('velmora.desktop.update.prompted')).toBe('1.0.6');
  });

  it("survives React's development double run of effects, and is still given up on unmount", async () => {
    let { StartupUpdatePrompt } = await pageLoad();
    render(
      <StrictMode>
        <StartupUpdatePrompt active />
      </StrictMode>,
    );
    await wait(4_000);
    expect(checks()).toBe(1);
    expect(confirm).toHaveBeenCalledTimes(1);

    ({ StartupUpdatePrompt } = await pageLoad());
    const view = render(
      <StrictMode>
        <StartupUpdatePrompt active />
      </StrictMode>,
    );
    await wait(1_000);
    view.unmount();
    await wait(10_000);
    expect(checks()).toBe(1);
  });

  it('asks anyway when session storage cannot be used', async () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    const { StartupUpdatePrompt } = await pageLoad();
    render(<StartupUpdatePrompt active />);
    await wait(4_000);
    expect(confirm).toHaveBeenCalledTimes(1);
  });
});
