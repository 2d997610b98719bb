import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { FakeShell, deferred } from '../shell/fakeShell';
import { StartAtLoginCard } from './StartAtLoginCard';

let shell: FakeShell;
let errors: MockInstance<typeof console.error>;

beforeEach(() => {
  window.__APP_CONFIG__ = { projectName: 'Corvane' };
  shell = new FakeShell().install();
  errors = vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  FakeShell.uninstall();
  vi.restoreAllMocks();
});

const loginSwitch = () => screen.getByRole('switch', { name: /Start Corvane when I log in/ }) as HTMLInputElement;

async function shown(): Promise<HTMLInputElement> {
  render(<StartAtLoginCard />);
  await waitFor(() => expect(loginSwitch().disabled).toBe(false));
  return loginSwitch();
}

describe('the start-at-login card', () => {
  it.each([
    ['off', false],
    ['on', true],
  ])('shows the entry as it is (%s) and the switch changes it both ways', async (_what, initially) => {
    shell.startsAtLogin = initially;
    const toggle = await shown();
    expect(toggle.checked).toBe(initially);
    await act(async () => {
      fireEvent.click(toggle);
    });
    await waitFor(() => expect(loginSwitch().disabled).toBe(false));
    expect(shell.startsAtLogin).toBe(!initially);
    expect(loginSwitch().checked).toBe(!initially);
    expect(shell.calls.map((c) => c.name)).toEqual([
      'plugin:autostart|is_enabled',
      initially ? 'plugin:autostart|disable' : 'plugin:autostart|enable',
      'plugin:autostart|is_enabled',
    ]);
  });

  it('reads the entry again when the window comes back, as the user may have removed it meanwhile', async () => {
    shell.startsAtLogin = true;
    await shown();
    shell.startsAtLogin = false;
    await act(async () => {
      window.dispatchEvent(new Event('focus'));
    });
    await waitFor(() => expect(loginSwitch().checked).toBe(false));
  });

  it('a failed change says so, logs it and shows the state the entry really has', async () => {
    shell.onCommand('plugin:autostart|enable', () => {
      throw 'could not write the login entry /home/ada/.config/autostart: No space left on device';
    });
    const toggle = await shown();
    await act(async () => {
      fireEvent.click(toggle);
    });
    await screen.findByText('Could not save that setting. Try again.');
    await waitFor(() => expect(loginSwitch().disabled).toBe(false));
    expect(loginSwitch().checked).toBe(false);
    expect(errors.mock.calls.map((c) => String(c[0]))).toEqual([
      'velmora: could not turn on starting at login: could not write the login entry /home/ada/.config/autostart: No space left on device',
    ]);
  });

  it('without the facility the switch stays off and disabled with a note', async () => {
    shell.onCommand('plugin:autostart|is_enabled', () => {
      throw 'starting at login is not supported on this system';
    });
    render(<StartAtLoginCard />);
    await screen.findByText('Starting at login is not available on this system.');
    expect(loginSwitch().disabled).toBe(true);
    expect(loginSwitch().checked).toBe(false);
  });

  it('an older read that answers late does not undo the change made meanwhile', async () => {
    const slow = deferred<boolean>();
    let first = true;
    shell.onCommand('plugin:autostart|is_enabled', () => {
      if (first) {
        first = false;
        return slow.promise;
      }
      return shell.startsAtLogin;
    });
    render(<StartAtLoginCard />);
    // The first read is still out; the window's focus reads again and enables the switch.
    await act(async () => {
      window.dispatchEvent(new Event('focus'));
    });
    await waitFor(() => expect(loginSwitch().disabled).toBe(false));
    await act(async () => {
      fireEvent.click(loginSwitch());
    });
    await waitFor(() => expect(shell.startsAtLogin).toBe(true));
    await act(async () => slow.resolve(false));
    expect(loginSwitch().checked).toBe(true);
  });
});
