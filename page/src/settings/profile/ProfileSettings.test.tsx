import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { User } from '../../../../types/dedi';
import { ProfileSettings, type ProfileService } from './ProfileSettings';

function user(overrides: Partial<User> = {}): User {
  return {
    email: 'ada@corvane.test',
    name: 'Ada Lovelace',
    signature: 'Ada',
    photo: '',
    recoveryEmail: '',
    isAdmin: false,
    ...overrides,
  } as User;
}

function fakeService() {
  return {
    updateProfile: vi.fn(async () => ({ success: true })),
    refreshSignatures: vi.fn(async () => []),
  } satisfies ProfileService;
}

const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('profile tab', () => {
  it('saves all four values, hands the record on, refreshes signatures and says so for 2.5 seconds', async () => {
    const service = fakeService();
    const onSave = vi.fn();
    const record = user({ recoveryEmail: 'ada@elsewhere.test' });
    const { rerender } = render(<ProfileSettings user={record} folders={[]} onSave={onSave} service={service} />);
    expect(screen.getByText('Everything is up to date.')).toBeTruthy();
    expect(button('Save changes').disabled).toBe(true);

    fireEvent.change(field('Display name'), { target: { value: 'Augusta Ada' } });
    expect(screen.getByText('You have unsaved changes.')).toBeTruthy();
    vi.useFakeTimers();
    await act(async () => {
      fireEvent.click(button('Save changes'));
    });
    const sent = { name: 'Augusta Ada', signature: 'Ada', photo: '', recoveryEmail: 'ada@elsewhere.test' };
    expect(service.updateProfile).toHaveBeenCalledWith(sent);
    expect(onSave).toHaveBeenCalledWith({ ...record, ...sent });
    expect(service.refreshSignatures).toHaveBeenCalledTimes(1);
    rerender(<ProfileSettings user={onSave.mock.calls[0]![0]} folders={[]} onSave={onSave} service={service} />);
    expect(screen.getByText('Changes saved')).toBeTruthy();
    await act(async () => {
      vi.advanceTimersByTime(2500);
    });
    expect(screen.getByText('Everything is up to date.')).toBeTruthy();
  });

  it('a failed save is logged, shows nothing and keeps the changes', async () => {
    const service = fakeService();
    service.updateProfile.mockRejectedValueOnce(new Error('Request failed: HTTP 500'));
    const onSave = vi.fn();
    render(<ProfileSettings user={user()} folders={[]} onSave={onSave} service={service} />);
    fireEvent.change(field('Recovery email'), { target: { value: 'ada@elsewhere.test' } });
    await act(async () => {
      fireEvent.click(button('Save changes'));
    });
    expect(onSave).not.toHaveBeenCalled();
    expect(screen.getByText('You have unsaved changes.')).toBeTruthy();
    expect(screen.queryByText('Changes saved')).toBeNull();
    expect(console.error).toHaveBeenCalledWith(expect.stringMatching(/^velmora: could not save the profile/));
  });

  it('starts again from a new record; the same values in a new object keep what is typed', () => {
    const props = { folders: [], onSave: vi.fn(), service: fakeService() };
    const { rerender } = render(<ProfileSettings user={user()} {...props} />);
    fireEvent.change(field('Email signature'), { target: { value: 'typed' } });
    rerender(<ProfileSettings user={user()} {...props} />);
    expect((field('Email signature') as unknown as HTMLTextAreaElement).value).toBe('typed');
    rerender(<ProfileSettings user={user({ signature: 'From elsewhere' })} {...props} />);
    expect((field('Email signature') as unknown as HTMLTextAreaElement).value).toBe('From elsewhere');
    expect(screen.getByText('Everything is up to date.')).toBeTruthy();
  });

  it('hero: name or "Your name", the letter or photo, the chips, and "Remove" only with a photo', () => {
    const props = { folders: [], onSave: vi.fn(), service: fakeService() };
    const { rerender, container } = render(<ProfileSettings user={user({ name: '', isAdmin: true })} {...props} />);
    expect(container.querySelector('.profile-hero__name')?.textContent).toBe('Your name');
    expect(container.querySelector('.profile-avatar__initial')?.textContent).toBe('A');
    expect(screen.getByText('Administrator')).toBeTruthy();
    expect(screen.getByText('Mailbox')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Remove' })).toBeNull();

    rerender(<ProfileSettings user={user({ photo: 'data:image/png;base64,AAAA' })} {...props} />);
    expect(container.querySelector('.profile-avatar__image')?.getAttribute('src')).toBe('data:image/png;base64,AAAA');
    expect(screen.queryByText('Administrator')).toBeNull();
    fireEvent.click(button('Remove'));
    expect(container.querySelector('.profile-avatar__image')).toBeNull();
    expect(screen.getByText('You have unsaved changes.')).toBeTruthy();
  });

  it('a chosen file that is not an image is refused with a text and changes nothing', async () => {
    const props = { folders: [], onSave: vi.fn(), service: fakeService() };
    const { container } = render(<ProfileSettings user={user()} {...props} />);
    const input = container.querySelector('input[type="file"]') as HTMLInputElement;
    expect(input.accept).toBe('image/*');
    const file = new File(['%PDF-1.7'], 'cv.pdf', { type: 'application/pdf' });
    await act(async () => {
      fireEvent.change(input, { target: { files: [file] } });
    });
    expect(await screen.findByText('That file is not an image. Choose a JPEG, PNG or other picture.')).toBeTruthy();
    expect(screen.getByText('Everything is up to date.')).toBeTruthy();
  });
});
