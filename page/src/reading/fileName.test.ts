import { describe, expect, it } from 'vitest';
import { fileNameParts } from './fileName';

describe('fileNameParts', () => {
  it.each([
    ['workshop-1.png', 'work', 'shop-1.png'],
    ['workshop-2.png', 'work', 'shop-2.png'],
    ['agenda.txt', '', 'agenda.txt'],
    ['INV-2026-1042.pdf', 'INV-202', '6-1042.pdf'],
    ['archive.tar.gz', 'archi', 've.tar.gz'],
    ['README', '', 'README'],
    ['.bashrc', '.', 'bashrc'],
    ['notes.not-an-extension-at-all', 'notes.not-an-extension-', 'at-all'],
    ['фото-отпуск-12.jpeg', 'фото-отп', 'уск-12.jpeg'],
    ['party-🎉🎉.png', 'pa', 'rty-🎉🎉.png'],
    ['', '', ''],
  ])('%s → %s | %s', (name, head, tail) => {
    expect(fileNameParts(name)).toEqual({ head, tail });
  });
});
