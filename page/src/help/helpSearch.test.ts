import { beforeEach, describe, expect, it } from 'vitest';
import { setLocale, translate } from '../core/locale';
import { helpFacts } from './helpFacts';
import { isArticleOpen, lowerCaseFor, toggledArticle, visibleTopics, type TopicFilter } from './helpSearch';
import { helpTopics } from './helpTopics';

const HOST = 'mail.corvane.test';
const ALL = ['getting-started', 'writing', 'organizing', 'account', 'email-apps'];

function shown(query: string, filter: TopicFilter = 'all', locale = 'en'): string[] {
  const facts = helpFacts();
  const t = (key: string) => translate(key, facts);
  return visibleTopics(helpTopics, { query, filter, locale, host: HOST, t }).map((topic) => topic.key);
}

beforeEach(() => {
  window.__APP_CONFIG__ = { locales: 'en,az,ka,ru,uz,kk' };
});

describe('help search in English', () => {
  it.each([
    ['', 'all', ALL],
    ['  ', 'all', ALL],
    ['993', 'all', ['email-apps']],
    ['465', 'all', ['email-apps']],
    ['imap', 'all', ['email-apps']],
    ['THUNDERBIRD', 'all', ['email-apps']],
    // The configured mail-app host is part of the setup topic's text.
    [HOST, 'all', ['email-apps']],
    ['drafts', 'all', ['getting-started', 'writing']],
    // A topic's own title and summary count, not only its articles.
    ['automatic replies', 'all', ['account']],
    // The facts are searched as shown, numbers filled in.
    ['every 30 seconds', 'all', ['writing']],
    ['at least 3 characters', 'all', ['getting-started']],
    ['', 'writing', ['writing']],
    ['drafts', 'writing', ['writing']],
    ['993', 'writing', []],
    ['no such words anywhere', 'all', []],
  ] as const)('%j with the filter %s shows %j', (query, filter, expected) => {
    expect(shown(query, filter)).toEqual(expected);
  });
});

describe('help search in the reader’s language', () => {
  it.each([
    // Russian capitals lower-case to the article text.
    ['ru', 'ЧЕРНОВИК', ['getting-started', 'writing']],
    ['ru', 'Корзину', ['account']],
    // Georgian capitals (Mtavruli) lower-case to the everyday letters the articles use.
    ['ka', 'ᲛᲝᲜᲐᲮᲐᲖ', ['getting-started', 'writing']],
    ['ka', 'ავტოპასუხ', ['account']],
    // Azerbaijani: dotless and dotted i follow the language's own rules.
    ['az', 'BLOKLANMIŞ', ['organizing']],
    ['az', 'İMZALAR', ['writing']],
    ['kk', 'ЖОБАЛАР', ['getting-started', 'writing']],
    ['uz', 'QORALAMA', ['getting-started', 'writing']],
  ] as const)('%s: %s finds %j', async (locale, query, expected) => {
    await setLocale(locale);
    expect(shown(query, 'all', locale)).toEqual(expected);
    // The English word finds nothing in a translated help center but the names kept as they are.
    expect(shown('drafts', 'all', locale)).toEqual([]);
  });

  it('lower-cases by the language, so the Azerbaijani capital I is a dotless i', () => {
    expect(lowerCaseFor('BLOKLANMIŞ', 'az')).toBe('bloklanmış');
    expect(lowerCaseFor('İMZA', 'az')).toBe('imza');
    expect(lowerCaseFor('BLOKLANMIŞ', 'en')).toBe('bloklanmiş');
    expect(lowerCaseFor('ABC', 'not a language tag!')).toBe('abc');
  });
});

describe('which article is open', () => {
  it.each([
    ['', 'writing-Work with drafts', '', false],
    ['writing-Work with drafts', 'writing-Work with drafts', '', true],
    ['writing-Work with drafts', 'writing-Compose a message', '', false],
    // While a search is on, every shown article is open.
    ['', 'writing-Compose a message', 'draft', true],
    // Spaces alone are no search.
    ['', 'writing-Compose a message', '   ', false],
  ])('open %j, article %j, query %j: %s', (openArticle, key, query, expected) => {
    expect(isArticleOpen(openArticle, key, query)).toBe(expected);
  });

  it('a click opens an article, closes it again, and opening another closes the first', () => {
    expect(toggledArticle('', 'a')).toBe('a');
    expect(toggledArticle('a', 'a')).toBe('');
    expect(toggledArticle('a', 'b')).toBe('b');
  });
});
