// Which help topics show for a query and a topic filter. Everything is matched in the language
// the user reads: the translated texts, lower-cased by that language's own rules (Azerbaijani
// dotted and dotless i, Georgian capitals), with the query lower-cased the same way.
import { EMAIL_APP_NAMES, EMAIL_APPS_TOPIC, type HelpTopic, type HelpTopicKey } from './helpTopics';

export type TopicFilter = 'all' | HelpTopicKey;

export type Translator = (key: string) => string;

export function lowerCaseFor(text: string, locale: string): string {
  try {
    return text.toLocaleLowerCase(locale);
  } catch {
    // A code the engine does not know as a language tag.
    return text.toLowerCase();
  }
}

// A topic's searchable text: its title and summary and, for each article, its title, body, steps
// and note; the email-apps topic adds the words people look for when setting up another app.
export function topicSearchText(topic: HelpTopic, t: Translator, host: string): string {
  const parts = [t(topic.title), t(topic.summary)];
  for (const article of topic.articles) {
    parts.push(t(article.title), t(article.body), ...article.steps.map((step) => t(step)), t(article.note));
  }
  if (topic.key === EMAIL_APPS_TOPIC) {
    parts.push('IMAP', 'SMTP', host, 'SSL', '993', '465', ...EMAIL_APP_NAMES.map((name) => t(name)));
  }
  return parts.join(' ');
}

export interface TopicQuery {
  query: string;
  filter: TopicFilter;
  locale: string;
  host: string;
  t: Translator;
}

// The topics to show, in their own order. A matching topic is shown whole.
export function visibleTopics(
  topics: readonly HelpTopic[],
  { query, filter, locale, host, t }: TopicQuery,
): HelpTopic[] {
  const wanted = lowerCaseFor(query.trim(), locale);
  return topics.filter((topic) => {
    if (filter !== 'all' && filter !== topic.key) return false;
    if (wanted === '') return true;
    return lowerCaseFor(topicSearchText(topic, t, host), locale).includes(wanted);
  });
}

// An article's key in the help center's state: the topic key, a hyphen and the English title.
export function articleKey(topic: HelpTopicKey, title: string): string {
  return `${topic}-${title}`;
}

// Open when it is the one opened, or while a search is on: a search shows every matching text.
export function isArticleOpen(openArticle: string, key: string, query: string): boolean {
  return openArticle === key || query.trim() !== '';
}

// A click on an article's head: it opens, or closes when it was the open one.
export function toggledArticle(openArticle: string, key: string): string {
  return openArticle === key ? '' : key;
}
