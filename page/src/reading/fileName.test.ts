import { describe, expect, it } from 'vitest';
import { fileNameParts, visibleFileName } from './fileName';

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

describe('visibleFileName', () => {
  // The characters the shell's download names leave out: the card shows the name as it is saved.
  it.each([
    ['invoice\u202Efdp.exe', 'invoicefdp.exe'],
    ['report\u2066.pdf\u2069.sh', 'report.pdf.sh'],
    ['pay\u200Bment\u200D.pdf', 'payment.pdf'],
    ['\uFEFFnotes\u00AD.txt', 'notes.txt'],
    ['tab\there\u0085.txt', 'tabhere.txt'],
    ['photo\uFE0F\u{E0061}.png', 'photo.png'],
    ['  spaced.txt  ', 'spaced.txt'],
    ['фото-🎉.png', 'фото-🎉.png'],
    ['\u202E', ''],
  ])('%j → %j', (name, shown) => {
    expect(visibleFileName(name)).toBe(shown);
  });
});
