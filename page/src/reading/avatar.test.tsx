import { act, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { Avatar } from './Avatar';
import {
  avatarColorClass,
  avatarInitial,
  cachedAvatar,
  lookedUpAvatar,
  resetAvatarsForTests,
  senderBrandImage,
} from './avatar';
import { md5Hex } from '../ui/md5';
import { forgetAllTrustedSenders, resetRemoteContentForTests, setLoadRemoteImages, trustSender } from './remoteContent';
import { storeSession } from '../session/accounts';

describe('avatarColorClass', () => {
  // Worked by hand: "a" is 97, 97 mod 13 = 6; "ab" is 98 + (97·32 − 97) = 3105, mod 13 = 11;
  // "zz" is 122 + (122·32 − 122) = 3904, mod 13 = 4. The address's running value leaves the 32-bit
  // range (−3368484102 → p4); wrapping it would give p0.
  it.each([
    ['', 'p0'],
    ['a', 'p1'],
    ['ab', 'p6'],
    ['zz', 'p4'],
    ['é', 'p7'],
    ['ada@corvane.test', 'p4'],
  ])('%j gives %s', (text, color) => {
    expect(avatarColorClass(text)).toBe(color);
  });

  it('gives the same address the same colour every time', () => {
    const first = avatarColorClass('grace@corvane.test');
    for (let i = 0; i < 3; i++) expect(avatarColorClass('grace@corvane.test')).toBe(first);
  });
});

describe('senderBrandImage', () => {
  it.each([
    ['DHL Express', 'noreply@parcels.example', '/img/senders/dhl.webp'],
    ['Your dHl parcel', 'info@shop.example', '/img/senders/dhl.webp'],
    ['', 'tracking@DHL.example', '/img/senders/dhl.webp'],
    ['Facebook', 'security@facebookmail.com', '/img/senders/meta.webp'],
    ['Instagram', 'no-reply@mail.instagram.com', '/img/senders/meta.webp'],
    ['Google', 'no-reply@accounts.google.com', '/img/senders/google.webp'],
    ['Reviews', 'noreply.invitations@trustpilotmail.com', '/img/senders/bolt.webp'],
    ['Apple', 'no_reply@email.apple.com', '/img/senders/apple.webp'],
    // Suffixes match whole labels only.
    ['Someone', 'a@notfacebookmail.com', null],
    ['Someone', 'a@fakeinstagram.com', '/img/senders/instagram.webp'],
    // Consumer mail never gets a brand by keyword.
    ['Google Fan', 'google.fan@gmail.com', null],
    ['Apple Seed', 'seed@googlemail.com', null],
    ['Ada Lovelace', 'ada@corvane.test', null],
    ['', '', null],
  ])('%j <%s> → %s', (name, address, image) => {
    expect(senderBrandImage(name, address)).toBe(image);
  });

  it('tests the keywords in their order', () => {
    expect(senderBrandImage('Apple and Google', 'x@y.example')).toBe('/img/senders/apple.webp');
  });
});

describe('avatarInitial', () => {
  it.each([
    ['ada', 'a@x', 'A'],
    ['', 'bob@x', 'B'],
    ['  ', '', '?'],
    ['😀 smile', '', '😀'],
  ])('%j / %j → %s', (name, address, initial) => {
    expect(avatarInitial(name, address)).toBe(initial);
  });
});

// Images whose address contains "known" load; every other one fails. Each load waits for release().
class FakeImage {
  static created: FakeImage[] = [];
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  referrerPolicy = '';
  src = '';
  constructor() {
    FakeImage.created.push(this);
  }
  static release(): void {
    for (const image of FakeImage.created.splice(0)) {
      if (image.src.includes(md5Hex('known@corvane.test'))) image.onload?.();
      else image.onerror?.();
    }
  }
}

describe('lookedUpAvatar', () => {
  const realImage = window.Image;
  beforeEach(() => {
    resetAvatarsForTests();
    FakeImage.created = [];
    window.Image = FakeImage as unknown as typeof Image;
    window.__APP_CONFIG__ = { avatarOrigin: 'http://127.0.0.1:8795/' };
    // The reader allows remote content here; what changes without that is tested below.
    localStorage.clear();
    resetRemoteContentForTests();
    setLoadRemoteImages(true);
  });
  afterEach(() => {
    window.Image = realImage;
    resetAvatarsForTests();
    localStorage.clear();
    resetRemoteContentForTests();
  });

  it('asks the avatar service nothing until the reader allows remote content, then for trusted senders or all', async () => {
    setLoadRemoteImages(false);
    const { container } = render(
      <>
        <Avatar name="Known" address="known@corvane.test" />
        <Avatar name="Other" address="other@corvane.test" />
      </>,
    );
    await expect(lookedUpAvatar('known@corvane.test')).resolves.toBeNull();
    expect(FakeImage.created).toHaveLength(0);
    expect(container.querySelectorAll('.avatar img')).toHaveLength(0);
    // A sender whose images always show, for the active account: that sender only.
    storeSession('token', { accountId: 'acc-1', email: 'ada@corvane.test' });
    act(() => trustSender('Known@corvane.test'));
    expect(FakeImage.created.map((image) => image.src)).toEqual([
      `http://127.0.0.1:8795/avatar/${md5Hex('known@corvane.test')}?d=404&s=80`,
    ]);
    act(() => forgetAllTrustedSenders());
    act(() => setLoadRemoteImages(true));
    expect(FakeImage.created).toHaveLength(2);
  });

  it('loads one image per address, keyed by the trimmed lower-cased address, and keeps the answer', async () => {
    const first = lookedUpAvatar(' Known@Corvane.test ');
    const second = lookedUpAvatar('known@corvane.test');
    expect(FakeImage.created).toHaveLength(1);
    expect(FakeImage.created[0]?.src).toBe(`http://127.0.0.1:8795/avatar/${md5Hex('known@corvane.test')}?d=404&s=80`);
    FakeImage.release();
    const url = `http://127.0.0.1:8795/avatar/${md5Hex('known@corvane.test')}?d=404&s=80`;
    await expect(first).resolves.toBe(url);
    await expect(second).resolves.toBe(url);
    expect(cachedAvatar('KNOWN@corvane.test')).toBe(url);
    await lookedUpAvatar('known@corvane.test');
    expect(FakeImage.created).toHaveLength(0);
  });

  it('remembers a failed lookup as no avatar and never asks again', async () => {
    const lookup = lookedUpAvatar('nobody@corvane.test');
    FakeImage.release();
    await expect(lookup).resolves.toBeNull();
    expect(cachedAvatar('nobody@corvane.test')).toBeNull();
    await expect(lookedUpAvatar('nobody@corvane.test')).resolves.toBeNull();
    expect(FakeImage.created).toHaveLength(0);
  });

  it('looks nothing up without an avatar service or an address', async () => {
    await expect(lookedUpAvatar('')).resolves.toBeNull();
    delete window.__APP_CONFIG__;
    await expect(lookedUpAvatar('known@corvane.test')).resolves.toBeNull();
    expect(FakeImage.created).toHaveLength(0);
  });

  it('an avatar shows the looked-up picture once it has loaded, and none for a brand sender', async () => {
    const { container } = render(
      <>
        <Avatar name="Known" address="known@corvane.test" />
        <Avatar name="DHL" address="news@dhl.example" />
      </>,
    );
    // One lookup, for the sender without a brand image.
    expect(FakeImage.created).toHaveLength(1);
    const first = container.querySelectorAll('.avatar')[0];
    expect(first?.className).toContain('avatar--');
    expect(first?.querySelector('img')).toBeNull();
    await act(async () => {
      FakeImage.release();
      await Promise.resolve();
    });
    expect(first?.className).toContain('avatar--img');
    expect(first?.querySelector('img')?.getAttribute('src')).toContain(md5Hex('known@corvane.test'));
  });
});

describe('Avatar', () => {
  beforeEach(() => resetAvatarsForTests());

  it('shows the initial on the colour of the address', () => {
    const { container } = render(<Avatar name="ada" address="ada@corvane.test" size="sm" />);
    const avatar = container.querySelector('.avatar');
    expect(avatar?.className).toBe('avatar avatar--sm avatar--p4');
    expect(avatar?.textContent).toBe('A');
  });

  it('takes the colour from the name when there is no address', () => {
    const { container } = render(<Avatar name="zz" address="" />);
    expect(container.querySelector('.avatar')?.className).toBe('avatar avatar--md avatar--p4');
  });

  it('falls back to the initial when the brand image fails, until the sender changes', () => {
    const { container, rerender } = render(<Avatar name="DHL Express" address="a@parcels.example" />);
    const img = container.querySelector('img');
    expect(container.querySelector('.avatar')?.classList.contains('avatar--brand')).toBe(true);
    expect(img?.getAttribute('src')).toBe('/img/senders/dhl.webp');
    fireEvent.error(img as HTMLImageElement);
    expect(container.querySelector('img')).toBeNull();
    expect(container.querySelector('.avatar')?.textContent).toBe('D');
    // The same sender again: still the initial.
    rerender(<Avatar name="DHL Express" address="a@parcels.example" />);
    expect(container.querySelector('img')).toBeNull();
    // Another address: the image is tried again.
    rerender(<Avatar name="DHL Express" address="b@parcels.example" />);
    expect(container.querySelector('img')?.getAttribute('src')).toBe('/img/senders/dhl.webp');
  });

  it('matches the brand against the full name when one is given', () => {
    const { container } = render(<Avatar name="Parcels" fullName="DHL Parcels" address="p@x.example" />);
    expect(container.querySelector('img')?.getAttribute('src')).toBe('/img/senders/dhl.webp');
  });
});
