import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { loadRemoteImages, trustSender, trustedSenders } from '../../reading/remoteContent';
import { storeSession } from '../../session/accounts';
import { RemoteImagesCard } from './RemoteImagesCard';

const loadSwitch = () => screen.getByRole('switch', { name: /Load remote images/ }) as HTMLInputElement;

describe('the remote images card', () => {
  it('starts with the switch off and turns remote images on for every message', () => {
    render(<RemoteImagesCard />);
    expect(loadSwitch().checked).toBe(false);
    fireEvent.click(loadSwitch());
    expect(loadSwitch().checked).toBe(true);
    expect(loadRemoteImages()).toBe(true);
  });

  it("lists this mailbox's senders whose images always show, each one removable", () => {
    storeSession('t1', { accountId: 'acc-ada', email: 'ada@corvane.test' });
    render(<RemoteImagesCard />);
    expect(
      screen.getByText('No senders yet. Choose “Always show images from…” above a message to add one.'),
    ).toBeTruthy();
    act(() => {
      trustSender('news@shop.example');
      trustSender('grace@navy.test');
      trustSender('other@elsewhere.example', 'acc-linus');
    });
    expect([...document.querySelectorAll('.set-row__title')].map((row) => row.textContent)).toEqual([
      'grace@navy.test',
      'news@shop.example',
    ]);
    fireEvent.click(screen.getByRole('button', { name: 'Stop showing images from news@shop.example' }));
    expect(trustedSenders()).toEqual(['grace@navy.test']);
    expect([...document.querySelectorAll('.set-row__title')].map((row) => row.textContent)).toEqual([
      'grace@navy.test',
    ]);
    expect(trustedSenders('acc-linus')).toEqual(['other@elsewhere.example']);
  });
});
