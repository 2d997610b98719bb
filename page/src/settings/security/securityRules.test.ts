import { describe, expect, it } from 'vitest';
import { qrModules, qrPath } from './qrCode';
import { appPasswordLimit, atAppPasswordLimit, isSixDigitCode, lastUsedText } from './securityRules';

describe('six-digit codes', () => {
  it.each([
    ['123456', true],
    ['123 456', true],
    [' 123 456 ', true],
    ['12 34 56', true],
    ['1234567', false],
    ['123 4567', false],
    ['12345', false],
    ['12a456', false],
    ['', false],
  ])('%j → %s', (code, ok) => {
    expect(isSixDigitCode(code)).toBe(ok);
  });
});

describe('the app-password limit', () => {
  const entries = (n: number) => Array.from({ length: n }, (_, i) => ({ id: i }));
  type State = { passwords: unknown[]; max?: number | null };
  it.each([
    [{ passwords: entries(20) } as State, 20, true],
    [{ passwords: entries(19) }, 20, false],
    [{ passwords: entries(20), max: 25 }, 25, false],
    [{ passwords: entries(3), max: 3 }, 3, true],
    [{ passwords: entries(0), max: null }, 20, false],
  ])('%#: limit %i, at the limit %s', (state, limit, at) => {
    expect(appPasswordLimit(state)).toBe(limit);
    expect(atAppPasswordLimit(state)).toBe(at);
  });
});

describe('last use of an app password', () => {
  const day = new Intl.DateTimeFormat(undefined, { dateStyle: 'short' }).format(new Date('2026-03-04T10:00:00Z'));
  it.each([
    [{ lastUsedAt: null, lastUsedIp: null }, 'Never used'],
    [{ lastUsedAt: null, lastUsedIp: '192.0.2.7' }, 'Never used'],
    [{ lastUsedAt: '2026-03-04T10:00:00Z', lastUsedIp: '192.0.2.7' }, `Last used ${day} from 192.0.2.7`],
    [{ lastUsedAt: '2026-03-04T10:00:00Z', lastUsedIp: null }, `Last used ${day}`],
  ])('%#', (entry, text) => {
    expect(lastUsedText(entry)).toBe(text);
  });
});

describe('the QR path', () => {
  // Read back square by square, the path gives the matrix it was drawn from.
  it('draws exactly the dark modules, at their column and row', () => {
    const modules = qrModules('otpauth://totp/Corvane:ada%40corvane.test?secret=JBSWY3DPEHPK3PXP&issuer=Corvane');
    const drawn = modules.map((row) => row.map(() => false));
    for (const [, x, y] of qrPath(modules).matchAll(/M(\d+) (\d+)h1v1h-1z/g)) drawn[Number(y)]![Number(x)] = true;
    expect(drawn).toEqual(modules);
    expect(modules.length).toBeGreaterThanOrEqual(21);
  });
});
