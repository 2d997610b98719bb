// Every key the page passes to translate() has a real translation in every table, with the same
// placeholders as its key.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { keysInSource, placeholdersOf, translationKeys } from '../build/translation-keys';

const LOCALES = ['az', 'ru', 'ka', 'uz', 'kk'] as const;
const root = process.cwd();
const tables = Object.fromEntries(
  LOCALES.map((l) => [l, JSON.parse(readFileSync(join(root, 'i18n', `${l}.json`), 'utf8')) as Record<string, unknown>]),
);
const used = [...new Set(translationKeys(join(root, 'src')).map((k) => k.key))];

describe('the key scan', () => {
  it('finds literal keys in both quote styles, across lines, and marked keys', () => {
    const source = [
      `translate('Sign in to continue.')`,
      `translate("Say \\"hi\\" to {name}", { name })`,
      `tk(\n  'Wrapped key',\n)`,
      `translate(variable)`,
      'translate(`template ${x}`)',
      `untranslate('not a key')`,
    ].join('\n');
    expect(keysInSource(source)).toEqual(['Sign in to continue.', 'Say "hi" to {name}', 'Wrapped key']);
  });

  it('finds the keys the page uses', () => {
    expect(used).toContain('Session expired. Please log in again.');
    expect(used.length).toBeGreaterThan(10);
  });
});

describe.each(LOCALES)('the %s table', (locale) => {
  const table = tables[locale] ?? {};

  it('translates every key the page uses', () => {
    const missing = used.filter((key) => typeof table[key] !== 'string' || (table[key] as string).trim() === '');
    expect(missing).toEqual([]);
  });

  it("keeps each key's placeholders, no more and no fewer", () => {
    const differing = Object.entries(table)
      .filter(([key, text]) => JSON.stringify(placeholdersOf(key)) !== JSON.stringify(placeholdersOf(String(text))))
      .map(([key]) => key);
    expect(differing).toEqual([]);
  });

  it('is a real translation, not the English text', () => {
    const untranslated = used.filter((key) => table[key] === key);
    expect(untranslated).toEqual([]);
  });
});
