import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import type { TwoFactorSetup, TwoFactorStatus } from '../../../../types/dedi';
import { FakeShell } from '../../shell/fakeShell';
import { TwoFactorCard, type TwoFactorService } from './TwoFactorCard';

const SETUP: TwoFactorSetup = {
  secret: 'JBSWY3DPEHPK3PXPJBSWY3DP',
  otpauthUri: 'otpauth://totp/Corvane:ada%40corvane.test?secret=JBSWY3DPEHPK3PXPJBSWY3DP&issuer=Corvane',
  enrollmentToken: 'enroll-1',
};
const CODES = ['aaaa-bbbb', 'cccc-dddd', 'eeee-ffff'];
const OFF: TwoFactorStatus = { enabled: false, enabledAt: null, recoveryCodesRemaining: 0 };
const ON: TwoFactorStatus = { enabled: true, enabledAt: '2026-03-01T00:00:00Z', recoveryCodesRemaining: 7 };

function fakeService(status: TwoFactorStatus | Error = OFF) {
  return {
    getTwoFactorStatus: vi.fn(async (): Promise<TwoFactorStatus> => {
      if (status instanceof Error) throw status;
      return status;
    }),
    setupTwoFactor: vi.fn(async (): Promise<TwoFactorSetup> => SETUP),
    enableTwoFactor: vi.fn(async (_request: { enrollmentToken: string; code: string; password: string }) => ({
      recoveryCodes: CODES,
    })),
    disableTwoFactor: vi.fn(async (_code: string): Promise<unknown> => OFF),
    regenerateRecoveryCodes: vi.fn(async (_code: string) => ({ recoveryCodes: CODES })),
  } satisfies TwoFactorService;
}

function refused(text: string): Error {
  return new Error(`Request failed: ${text}`);
}

const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const logged = () =>
  (console.error as unknown as ReturnType<typeof vi.fn>).mock.calls.map((c) => String(c[0])).join('\n');

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

async function startSetup(service = fakeService()) {
  const view = render(<TwoFactorCard service={service} email="ada@corvane.test" />);
  fireEvent.click(await screen.findByRole('button', { name: 'Set up authenticator' }));
  await screen.findByText(SETUP.secret);
  return { service, view };
}

function fill(label: string, value: string) {
  fireEvent.change(screen.getByLabelText(label), { target: { value } });
}

describe('two-factor card', () => {
  it('shows the loading failure', async () => {
    render(<TwoFactorCard service={fakeService(new Error('Cannot reach the mail server: down'))} />);
    expect(await screen.findByText('Could not load two-factor settings.')).toBeTruthy();
    expect(screen.queryByText('Loading…')).toBeNull();
  });

  it('set-up shows the key, the link and a QR code of the authenticator address', async () => {
    await startSetup();
    expect(screen.getByText('Open in authenticator app').getAttribute('href')).toBe(SETUP.otpauthUri);
    const qr = screen.getByRole('img', { name: 'QR code for your authenticator app' });
    expect(qr.querySelector('path')?.getAttribute('d')).toMatch(/^M\d+ \d+h1v1h-1z/);
  });

  it.each([
    ['secret', '123456', true],
    ['secret', '123 456', true],
    ['secret', '1234567', false],
    ['secret', '12345', false],
    ['', '123456', false],
  ])('password %j and code %j: enabling possible %s', async (password, code, enabled) => {
    await startSetup();
    fill('Current mailbox password', password);
    fill('Verification code', code);
    expect(button('Enable two-factor authentication').disabled).toBe(!enabled);
  });

  it('enabling sends the enrolment, the code as typed and the password, then shows the codes once', async () => {
    const { service } = await startSetup();
    fill('Current mailbox password', 'secret');
    fill('Verification code', '123 456');
    fireEvent.click(button('Enable two-factor authentication'));
    expect(await screen.findByText('Save your recovery codes')).toBeTruthy();
    expect(service.enableTwoFactor).toHaveBeenCalledWith({
      enrollmentToken: 'enroll-1',
      code: '123 456',
      password: 'secret',
    });
    const list = screen.getByRole('list', { name: 'Recovery codes' });
    expect([...list.querySelectorAll('code')].map((c) => c.textContent)).toEqual(CODES);
    fireEvent.click(button('I saved these codes'));
    expect(await screen.findByText('Two-factor authentication is on')).toBeTruthy();
    expect(screen.getByText('3 unused recovery codes remain.')).toBeTruthy();
    expect(screen.queryByText(CODES[0]!)).toBeNull();
    expect(screen.queryByText(SETUP.secret)).toBeNull();
  });

  it.each([
    ['setup', 'Could not start two-factor setup. Please try again.'],
    ['enable', 'The password or verification code is invalid or expired.'],
  ])('a refused %s shows its text', async (step, text) => {
    const service = fakeService();
    if (step === 'setup') {
      service.setupTwoFactor.mockRejectedValueOnce(refused('busy'));
      render(<TwoFactorCard service={service} />);
      fireEvent.click(await screen.findByRole('button', { name: 'Set up authenticator' }));
    } else {
      service.enableTwoFactor.mockRejectedValueOnce(
        refused('The password or verification code is invalid or expired.'),
      );
      await startSetup(service);
      fill('Current mailbox password', 'secret');
      fill('Verification code', '123456');
      fireEvent.click(button('Enable two-factor authentication'));
    }
    expect(await screen.findByText(text)).toBeTruthy();
  });

  it('"Cancel" leaves set-up and forgets key, code and password', async () => {
    await startSetup();
    fill('Current mailbox password', 'secret');
    fireEvent.click(button('Cancel'));
    expect(screen.queryByText(SETUP.secret)).toBeNull();
    fireEvent.click(button('Set up authenticator'));
    await screen.findByText(SETUP.secret);
    expect((screen.getByLabelText('Current mailbox password') as HTMLInputElement).value).toBe('');
  });

  it('when on: both actions wait for a code; disabling turns it off, a refused replacement says the code is invalid', async () => {
    const service = fakeService(ON);
    service.regenerateRecoveryCodes.mockRejectedValueOnce(
      refused('That verification code or recovery code is invalid.'),
    );
    render(<TwoFactorCard service={service} />);
    expect(await screen.findByText('7 unused recovery codes remain.')).toBeTruthy();
    expect(button('Disable 2FA').disabled).toBe(true);
    expect(button('Replace recovery codes').disabled).toBe(true);
    fill('Authenticator or recovery code', '   ');
    expect(button('Disable 2FA').disabled).toBe(true);

    fill('Authenticator or recovery code', '000000');
    fireEvent.click(button('Replace recovery codes'));
    expect(await screen.findByText('That verification code or recovery code is invalid.')).toBeTruthy();

    fireEvent.click(button('Replace recovery codes'));
    expect(await screen.findByText('Save your recovery codes')).toBeTruthy();
    fireEvent.click(button('I saved these codes'));
    expect(await screen.findByText('3 unused recovery codes remain.')).toBeTruthy();

    fill('Authenticator or recovery code', 'aaaa-bbbb');
    fireEvent.click(button('Disable 2FA'));
    expect(await screen.findByText('Two-factor authentication is currently off.')).toBeTruthy();
    expect(service.disableTwoFactor).toHaveBeenCalledWith('aaaa-bbbb');
  });

  it('"Copy" says "Copied" for two seconds; a clipboard that refuses leaves "Copy"', async () => {
    const writeText = vi.fn(async (_text: string) => undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    await startSetup();
    vi.useFakeTimers();
    await act(async () => {
      fireEvent.click(button('Copy'));
    });
    expect(writeText).toHaveBeenCalledWith(SETUP.secret);
    expect(button('Copied')).toBeTruthy();
    await act(async () => {
      vi.advanceTimersByTime(2000);
    });
    expect(button('Copy')).toBeTruthy();

    writeText.mockRejectedValueOnce(new Error('denied'));
    await act(async () => {
      fireEvent.click(button('Copy'));
    });
    expect(button('Copy')).toBeTruthy();
  });

  it('recovery codes: copied one a line, saved as a text file through a download', async () => {
    const writeText = vi.fn(async (_text: string) => undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const blobs: Blob[] = [];
    const create = vi.fn((blob: Blob) => {
      blobs.push(blob);
      return 'blob:velmora/1';
    });
    // jsdom has no object URLs; these stand in for the test's length.
    Object.assign(URL, { createObjectURL: create, revokeObjectURL: () => undefined });
    onTestFinished(() => {
      Reflect.deleteProperty(URL, 'createObjectURL');
      Reflect.deleteProperty(URL, 'revokeObjectURL');
    });
    const clicked: HTMLAnchorElement[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push(this);
    });
    const service = fakeService(ON);
    render(<TwoFactorCard service={service} email="ada@corvane.test" />);
    await screen.findByLabelText('Authenticator or recovery code');
    fill('Authenticator or recovery code', '123456');
    fireEvent.click(button('Replace recovery codes'));
    await screen.findByText('Save your recovery codes');

    await act(async () => {
      fireEvent.click(button('Copy codes'));
    });
    expect(writeText).toHaveBeenCalledWith(CODES.join('\n'));

    fireEvent.click(button('Save as text'));
    expect(clicked).toHaveLength(1);
    expect(clicked[0]!.download).toBe('recovery-codes-ada@corvane.test.txt');
    expect(clicked[0]!.getAttribute('href')).toBe('blob:velmora/1');
    expect(clicked[0]!.isConnected).toBe(false);
    const text = await new Promise<string>((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(String(reader.result));
      reader.readAsText(blobs[0]!);
    });
    expect(text).toBe(`Recovery codes for ada@corvane.test\n\n${CODES.join('\n')}\n`);
  });

  it.each([
    ['the desktop has an app for the link', () => null, null],
    [
      'the desktop has none',
      () => {
        throw 'No application on this computer opens authenticator links';
      },
      'No app on this computer opens authenticator links. Scan the QR code or type the setup key.',
    ],
    [
      'the link is refused',
      () => {
        throw 'This is not an authenticator link';
      },
      'The authenticator link could not be opened. Scan the QR code or type the setup key.',
    ],
  ])('"Open in authenticator app" hands the link to its own opener: %s', async (_what, answer, told) => {
    const shell = new FakeShell().install();
    shell.onCommand('plugin:opener|open_authenticator_link', answer);
    await startSetup();
    fireEvent.click(screen.getByText('Open in authenticator app'));
    await waitFor(() =>
      expect(shell.commandCalls('plugin:opener|open_authenticator_link')).toEqual([{ url: SETUP.otpauthUri }]),
    );
    await act(async () => {
      await Promise.resolve();
    });
    const hints = [...document.querySelectorAll('.two-factor-steps .field__hint')].map((e) => e.textContent);
    expect(hints).toEqual(told === null ? [] : [told]);
    expect(shell.commandCalls('plugin:opener|open_url')).toEqual([]);
    expect(logged()).not.toContain(SETUP.secret);
  });

  it('keeps the key and the codes out of storage and the log, and forgets them when it is left', async () => {
    const service = fakeService();
    service.enableTwoFactor.mockRejectedValueOnce(refused('The password or verification code is invalid or expired.'));
    const { view } = await startSetup(service);
    fill('Current mailbox password', 'hunter2-mailbox');
    fill('Verification code', '123456');
    fireEvent.click(button('Enable two-factor authentication'));
    await screen.findByText('The password or verification code is invalid or expired.');
    fireEvent.click(button('Enable two-factor authentication'));
    await screen.findByText('Save your recovery codes');

    const stored = JSON.stringify({ ...window.localStorage }) + JSON.stringify({ ...window.sessionStorage });
    for (const secret of [SETUP.secret, SETUP.enrollmentToken, 'hunter2-mailbox', ...CODES]) {
      expect(stored).not.toContain(secret);
      expect(logged()).not.toContain(secret);
    }
    view.unmount();
    render(<TwoFactorCard service={fakeService(ON)} />);
    await screen.findByText('Two-factor authentication is on');
    expect(screen.queryByText('Save your recovery codes')).toBeNull();
    await waitFor(() => expect(document.body.textContent).not.toContain(CODES[0]));
  });
});
