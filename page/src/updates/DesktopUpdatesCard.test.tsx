import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { FakeShell, deferred } from '../shell/fakeShell';
import { settle } from '../testing/session';
import { DesktopUpdatesCard } from './DesktopUpdatesCard';
import type { UpdateOffer } from './updater';

const OFFER: UpdateOffer = {
  available: true,
  currentVersion: '1.0.4',
  version: '1.0.5',
  date: null,
  body: 'Faster search.',
  rawJson: {},
  rid: 3,
  canInstall: true,
  cannotInstall: null,
};

function note(): { text: string; classes: string } {
  const element = document.querySelector('.set-note')!;
  return { text: element.textContent ?? '', classes: element.className };
}

function button(): HTMLButtonElement {
  return document.querySelector('.set-card__actions button')!;
}

async function click(element: Element): Promise<void> {
  await act(async () => {
    fireEvent.click(element);
    await settle();
  });
}

describe('the desktop updates card', () => {
  it('names the host it checks and starts with the current version', () => {
    window.__APP_CONFIG__ = { projectName: 'Corvane', updateEndpoint: 'https://releases.velmora.dev/c/latest.json' };
    new FakeShell().install();
    render(<DesktopUpdatesCard />);
    expect(screen.getByRole('heading').textContent).toBe('Desktop updates');
    expect(document.querySelector('.set-card__desc')?.textContent).toBe(
      'Corvane looks for signed releases on releases.velmora.dev. Installing an update restarts the app.',
    );
    expect(note()).toEqual({ text: 'Current version 1.0.4.', classes: 'set-note' });
    expect(button().textContent).toBe('Check for updates');
    expect(button().className).toContain('btn--secondary');
  });

  it.each<[string, () => unknown, string, string, string]>([
    [
      'up to date',
      () => null,
      "You're on the latest version (1.0.4).",
      'set-note set-note--success',
      'Check for updates',
    ],
    [
      'an offer with notes',
      () => OFFER,
      'Version 1.0.5 is available: Faster search.',
      'set-note set-note--success',
      'Install 1.0.5',
    ],
    [
      'an offer with blank notes',
      () => ({ ...OFFER, body: ' \n ' }),
      'Version 1.0.5 is available.',
      'set-note set-note--success',
      'Install 1.0.5',
    ],
    [
      'a failed check',
      () => {
        throw 'The update server answered with status 500';
      },
      'The update server answered with status 500',
      'set-note set-note--error',
      'Check for updates',
    ],
  ])('check: %s', async (_what, answer, text, classes, label) => {
    const shell = new FakeShell().install();
    const gate = deferred<void>();
    shell.onCommand('plugin:updater|check', async () => {
      await gate.promise;
      return answer();
    });
    render(<DesktopUpdatesCard />);
    await click(button());
    // While it runs: busy, and the previous result is gone.
    expect(button().textContent).toBe('Checking…');
    expect(button().disabled).toBe(true);
    await act(async () => {
      gate.resolve();
      await settle();
    });
    expect(note()).toEqual({ text, classes });
    expect(button().textContent).toBe(label);
    expect(button().disabled).toBe(false);
  });

  it.each([
    [
      'installed by the package manager',
      'This copy was installed by the package manager. Update it the way it was installed.',
      'This copy was installed by the package manager. Update it the way it was installed.',
    ],
    ['without a reason', null, 'This copy cannot update itself. Update it the way it was installed.'],
  ])('an offer this copy cannot install (%s) says how to get it, and offers no install', async (_what, why, told) => {
    const shell = new FakeShell().install();
    shell.onCommand('plugin:updater|check', () => ({ ...OFFER, canInstall: false, cannotInstall: why }));
    render(<DesktopUpdatesCard />);
    await click(button());
    const notes = [...document.querySelectorAll('.set-note')].map((e) => e.textContent);
    expect(notes).toEqual(['Version 1.0.5 is available: Faster search.', told]);
    expect(button().textContent).toBe('Check for updates');
    await click(button());
    expect(shell.commandCalls('plugin:updater|check')).toHaveLength(2);
    expect(shell.commandCalls('plugin:updater|download_and_install')).toEqual([]);
  });

  it('a failed install shows the failure and keeps offering the install; a second try can succeed', async () => {
    const shell = new FakeShell().install();
    shell.onCommand('plugin:updater|check', () => OFFER);
    let fail = true;
    shell.onCommand('plugin:updater|download_and_install', () => {
      if (fail) throw 'The update could not be downloaded: connection reset';
      return null;
    });
    shell.onCommand('plugin:process|restart', () => null);
    render(<DesktopUpdatesCard />);
    await click(button());
    await click(button());
    expect(note()).toEqual({
      text: 'The update could not be downloaded: connection reset',
      classes: 'set-note set-note--error',
    });
    expect(button().textContent).toBe('Install 1.0.5');
    expect(button().disabled).toBe(false);
    expect(document.querySelector('[role="progressbar"]')).toBeNull();
    expect(shell.commandCalls('plugin:process|restart')).toEqual([]);

    fail = false;
    await click(button());
    expect(shell.commandCalls('plugin:updater|download_and_install').map((a) => a.rid)).toEqual([3, 3]);
    expect(shell.commandCalls('plugin:process|restart')).toEqual([{}]);
  });

  it('an install failure without a text shows the fallback', async () => {
    const shell = new FakeShell().install();
    shell.onCommand('plugin:updater|check', () => OFFER);
    shell.onCommand('plugin:updater|download_and_install', () => {
      throw '';
    });
    render(<DesktopUpdatesCard />);
    await click(button());
    await click(button());
    expect(note().text).toBe('Could not install the update. Try again from Settings → Advanced.');
  });

  it('shows the download on a bar from the channel events', async () => {
    const shell = new FakeShell().install();
    shell.onCommand('plugin:updater|check', () => OFFER);
    const done = deferred<null>();
    shell.onCommand('plugin:updater|download_and_install', () => done.promise);
    shell.onCommand('plugin:process|restart', () => null);
    render(<DesktopUpdatesCard />);
    await click(button());
    await click(button());
    expect(button().textContent).toBe('Installing…');
    expect(button().disabled).toBe(true);

    const bar = () => screen.getByRole('progressbar');
    const shown = () => ({
      now: bar().getAttribute('aria-valuenow'),
      indeterminate: bar().classList.contains('is-indeterminate'),
      width: (bar().querySelector('.update-progress__fill') as HTMLElement).style.width,
      label: document.querySelector('.update-progress__label')?.textContent,
    });
    expect(shown()).toEqual({ now: null, indeterminate: true, width: '', label: 'Starting the download…' });

    const [{ onEvent } = {}] = shell.commandCalls('plugin:updater|download_and_install');
    const emit = (payload: unknown) =>
      act(async () => {
        shell.emit(`velmora://channel/${String(onEvent)}`, payload);
        await settle();
      });
    await emit({ event: 'Started', data: { contentLength: 4 * 1024 * 1024 } });
    expect(shown()).toMatchObject({ now: '0', indeterminate: false, width: '0%' });
    await emit({ event: 'Progress', data: { chunkLength: 1024 * 1024 } });
    await emit({ event: 'Progress', data: { chunkLength: 1024 * 1024 } });
    expect(shown()).toEqual({ now: '50', indeterminate: false, width: '50%', label: 'Downloaded 2.0 MB of 4.0 MB' });
    await emit({ event: 'Finished' });
    expect(shown()).toEqual({
      now: '100',
      indeterminate: false,
      width: '100%',
      label: 'Checking the signature and installing…',
    });
    await act(async () => {
      done.resolve(null);
      await settle();
    });
    expect(shell.commandCalls('plugin:process|restart')).toEqual([{}]);
  });

  it('a download of unknown size counts what has arrived', async () => {
    const shell = new FakeShell().install();
    shell.onCommand('plugin:updater|check', () => OFFER);
    shell.onCommand('plugin:updater|download_and_install', () => deferred<null>().promise);
    render(<DesktopUpdatesCard />);
    await click(button());
    await click(button());
    const [{ onEvent } = {}] = shell.commandCalls('plugin:updater|download_and_install');
    await act(async () => {
      shell.emit(`velmora://channel/${String(onEvent)}`, { event: 'Started', data: { contentLength: null } });
      shell.emit(`velmora://channel/${String(onEvent)}`, { event: 'Progress', data: { chunkLength: 2048 } });
      await settle();
    });
    const bar = screen.getByRole('progressbar');
    expect(bar.classList.contains('is-indeterminate')).toBe(true);
    expect(bar.hasAttribute('aria-valuenow')).toBe(false);
    expect(document.querySelector('.update-progress__label')?.textContent).toBe('Downloaded 2.0 KB');
  });
});
