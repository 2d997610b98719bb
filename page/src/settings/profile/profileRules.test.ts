import { describe, expect, it } from 'vitest';
import { fitWithin, isImageFile, photoDataUrl, photoType } from './photo';
import { avatarInitial, isDirty, profileValues } from './profileForm';

describe('scaling a photo', () => {
  it.each([
    [4000, 3000, 256, 192],
    [3000, 4000, 192, 256],
    [256, 256, 256, 256],
    [100, 50, 100, 50],
    [300, 10000, 8, 256],
    [1, 5000, 1, 256],
    [5000, 5000, 256, 256],
  ])('%i×%i → %i×%i', (w, h, width, height) => {
    expect(fitWithin(w, h)).toEqual({ width, height });
  });

  it.each([
    ['image/jpeg', 'image/jpeg'],
    ['image/JPG', 'image/jpeg'],
    ['image/png', 'image/png'],
    ['image/gif', 'image/png'],
    ['image/webp', 'image/png'],
    ['image/svg+xml', 'image/png'],
  ])('a %s photo is sent as %s', (type, sent) => {
    expect(photoType(type)).toBe(sent);
  });

  it('refuses a file that is not an image before reading it', async () => {
    const file = new File(['%PDF-1.7'], 'cv.pdf', { type: 'application/pdf' });
    expect(isImageFile(file)).toBe(false);
    await expect(photoDataUrl(file)).rejects.toThrow('That file is not an image. Choose a JPEG, PNG or other picture.');
  });
});

describe('the profile form', () => {
  it('starts from the record, missing values as empty text, and is dirty only when a value differs', () => {
    const user = { name: 'Ada', signature: 'A.', email: 'ada@corvane.test' };
    const values = profileValues(user);
    expect(values).toEqual({ name: 'Ada', signature: 'A.', photo: '', recoveryEmail: '' });
    expect(isDirty(values, user)).toBe(false);
    expect(isDirty({ ...values, recoveryEmail: 'a@b.test' }, user)).toBe(true);
    expect(isDirty({ ...values, photo: '' }, { ...user, photo: undefined })).toBe(false);
  });

  it.each([
    ['ada', 'x@corvane.test', 'A'],
    ['  émile', '', 'É'],
    ['', 'grace@corvane.test', 'G'],
    ['   ', '', 'W'],
    ['😀 Joy', '', '😀'],
  ])('avatar of %j / %j is %s', (name, email, letter) => {
    expect(avatarInitial(name, email)).toBe(letter);
  });
});
