import { fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AppPassword, AppPasswordState } from '../../../../types/dedi';
import { AppPasswordCards, type AppPasswordService } from './AppPasswordCards';

function entry(id: number, label = `App ${id}`): AppPassword {
  return { id, label, createdAt: '2026-01-01T00:00:00Z', lastUsedAt: null, lastUsedIp: null };
}

function state(passwords: AppPassword[], extra: Partial<AppPasswordState> = {}): AppPasswordState {
  return { passwords, max: 20, requireAppPassword: false, enforceable: true, ...extra };
}

const NEW_PASSWORD = 'abcd efgh ijkl mnop';

function fakeService(initial: AppPasswordState | Error = state([entry(1, 'Thunderbird')])) {
  return {
    getAppPasswords: vi.fn(async () => {
      if (initial instanceof Error) throw initial;
      return initial;
    }),
    createAppPassword: vi.fn(async (label: string) => ({
      ...state([entry(1, 'Thunderbird'), entry(2, label)]),
      password: NEW_PASSWORD,
    })),
    revokeAppPassword: vi.fn(async () => state([])),
    setAppPasswordPolicy: vi.fn(async (required: boolean) =>
      state([entry(1, 'Thunderbird')], { requireAppPassword: required }),
    ),
  } satisfies AppPasswordService;
}

const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const field = (label: string, index = 0) => screen.getAllByLabelText(label)[index] as HTMLInputElement;
const change = (input: HTMLElement, value: string) => fireEvent.change(input, { target: { value } });
const policySwitch = () => screen.getByRole('switch', { name: /Require an app password/ }) as HTMLInputElement;

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

describe('app passwords', () => {
  it('shows the loading failure', async () => {
    render(<AppPasswordCards service={fakeService(new Error('Cannot reach the mail server: down'))} />);
    expect(await screen.findByText('Could not load app passwords.')).toBeTruthy();
  });

  it('lists entries with their last use, or the empty state', async () => {
    const used = { ...entry(3, 'Phone'), lastUsedAt: '2026-03-04T10:00:00Z', lastUsedIp: '192.0.2.7' };
    const { unmount } = render(<AppPasswordCards service={fakeService(state([entry(1, 'Thunderbird'), used]))} />);
    expect(await screen.findByText('Thunderbird')).toBeTruthy();
    expect(screen.getByText('Never used')).toBeTruthy();
    expect(screen.getByText(/^Last used .+ from 192\.0\.2\.7$/)).toBeTruthy();
    unmount();
    render(<AppPasswordCards service={fakeService(state([]))} />);
    expect(await screen.findByText('No app passwords yet')).toBeTruthy();
  });

  it('with 20 entries and no limit in the answer, creation is closed and the hint names 20', async () => {
    const full = Array.from({ length: 20 }, (_, i) => entry(i + 1));
    const { max: _max, ...noMax } = state(full);
    render(<AppPasswordCards service={fakeService(noMax as AppPasswordState)} />);
    expect(await screen.findByText('You have reached the limit of 20 app passwords.')).toBeTruthy();
    change(field('Name'), 'Phone');
    change(field('Current mailbox password'), 'secret');
    expect(button('Create app password').disabled).toBe(true);
  });

  it('creates with the trimmed name, shows the password once, and "Done" forgets it', async () => {
    const service = fakeService();
    render(<AppPasswordCards service={service} />);
    await screen.findByText('Thunderbird');
    expect(button('Create app password').disabled).toBe(true);
    change(field('Name'), '  iPhone Dedi  ');
    expect(button('Create app password').disabled).toBe(true);
    change(field('Current mailbox password'), 'secret');
    fireEvent.click(button('Create app password'));
    expect(await screen.findByText('Your new app password', { selector: 'h2' })).toBeTruthy();
    expect(service.createAppPassword).toHaveBeenCalledWith('iPhone Dedi', 'secret');
    expect(screen.getByText(/^Paste it into iPhone Dedi as the password/)).toBeTruthy();
    expect(screen.getByText(NEW_PASSWORD)).toBeTruthy();
    expect(JSON.stringify({ ...window.localStorage })).not.toContain(NEW_PASSWORD.replace(/ /g, ''));

    fireEvent.click(button('Done'));
    expect(await screen.findByText('iPhone Dedi')).toBeTruthy();
    expect(screen.queryByText(NEW_PASSWORD)).toBeNull();
    expect(field('Name').value).toBe('');
    expect(field('Current mailbox password').value).toBe('');
  });

  it.each([
    ['creating', 'Check your mailbox password and try again.'],
    ['removing', 'Could not remove that app password.'],
  ])('a failure of %s shows its text', async (what, text) => {
    const service = fakeService();
    service.createAppPassword.mockRejectedValueOnce(
      new Error('Request failed: Check your mailbox password and try again.'),
    );
    service.revokeAppPassword.mockRejectedValueOnce(new Error('Request failed: App password not found'));
    render(<AppPasswordCards service={service} />);
    await screen.findByText('Thunderbird');
    if (what === 'creating') {
      change(field('Name'), 'Phone');
      change(field('Current mailbox password'), 'wrong');
      fireEvent.click(button('Create app password'));
    } else {
      fireEvent.click(button('Remove app password'));
    }
    expect(await screen.findByText(text)).toBeTruthy();
    expect(screen.getAllByText(text)).toHaveLength(1);
  });

  it('removes at once, without asking', async () => {
    const service = fakeService();
    render(<AppPasswordCards service={service} />);
    await screen.findByText('Thunderbird');
    fireEvent.click(button('Remove app password'));
    expect(await screen.findByText('No app passwords yet')).toBeTruthy();
    expect(service.revokeAppPassword).toHaveBeenCalledWith(1);
  });

  it('turning the requirement off asks for the password; empty keeps "Turn off" closed, "Cancel" closes', async () => {
    const service = fakeService(state([entry(1, 'Thunderbird')], { requireAppPassword: true }));
    render(<AppPasswordCards service={service} />);
    await screen.findByText('Thunderbird');
    expect(policySwitch().checked).toBe(true);
    fireEvent.click(policySwitch());
    expect(screen.getByText(/Turning this off lets any mail app/)).toBeTruthy();
    expect(button('Turn off').disabled).toBe(true);
    fireEvent.click(button('Cancel'));
    expect(screen.queryByText(/Turning this off lets any mail app/)).toBeNull();
    expect(service.setAppPasswordPolicy).not.toHaveBeenCalled();

    fireEvent.click(policySwitch());
    change(field('Current mailbox password', 1), 'secret');
    fireEvent.click(button('Turn off'));
    await screen.findByRole('switch', { checked: false });
    expect(service.setAppPasswordPolicy).toHaveBeenCalledWith(false, 'secret');
    expect(screen.queryByText(/Turning this off lets any mail app/)).toBeNull();
  });

  it('turning it on goes at once with the password typed for a new app password', async () => {
    const service = fakeService();
    render(<AppPasswordCards service={service} />);
    await screen.findByText('Thunderbird');
    change(field('Current mailbox password'), 'secret');
    fireEvent.click(policySwitch());
    await screen.findByRole('switch', { checked: true });
    expect(service.setAppPasswordPolicy).toHaveBeenCalledWith(true, 'secret');
    expect(field('Current mailbox password').value).toBe('');
  });

  it.each([
    [0, [] as AppPassword[], 'Create an app password first, otherwise your other mail apps will stop connecting.'],
    [1, [entry(1)], 'Check your mailbox password and try again.'],
  ])('requiring refused with %i app passwords says why', async (_count, passwords, text) => {
    const service = fakeService(state(passwords));
    service.setAppPasswordPolicy.mockRejectedValueOnce(new Error('Request failed: refused'));
    render(<AppPasswordCards service={service} />);
    await screen.findByText('Create an app password');
    // Nothing typed yet: the password is asked for first.
    fireEvent.click(policySwitch());
    change(field('Current mailbox password', 1), 'secret');
    fireEvent.click(button('Turn on'));
    const policyCard = screen.getByText('Other mail apps').closest('section')!;
    expect(await within(policyCard).findByText(text)).toBeTruthy();
    expect(policySwitch().checked).toBe(false);
  });

  it('says when the server cannot enforce the requirement', async () => {
    render(<AppPasswordCards service={fakeService(state([], { enforceable: false }))} />);
    expect(await screen.findByText('This server has not been set up for app-password enforcement yet.')).toBeTruthy();
  });
});
