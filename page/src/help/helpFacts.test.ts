// The help articles tell the truth: what they state comes from the code that acts on it, and each
// fact is still in the article that should state it, in every language.
import { describe, expect, it } from 'vitest';
import { AUTOSAVE_MS } from '../compose/ComposePane';
import { setLocale, translate } from '../core/locale';
import { QUOTA_CRITICAL_PERCENT, QUOTA_WARNING_PERCENT } from '../sidebar/QuotaWarning';
import { shortcutFor, type ShortcutAction, type ShortcutState } from '../mail/shortcuts';
import { DRAFT_AUTOSAVE_SECONDS, HELP_SHORTCUTS, helpFacts, keyCap } from './helpFacts';
import { emailAppsGuide, helpTopics, type HelpArticle } from './helpTopics';

function article(title: string): HelpArticle {
  const found = helpTopics.flatMap((topic) => topic.articles).find((a) => a.title === title);
  if (!found) throw new Error(`no article "${title}"`);
  return found;
}

function shownText(a: HelpArticle): string {
  const facts = helpFacts();
  return [a.title, a.body, ...a.steps, a.note].map((key) => translate(key, facts)).join('\n');
}

const ANY_VIEW: ShortcutState = { view: 'dedi', composeOpen: false, messageSelected: true, messageOpen: true };

describe('the facts the articles state', () => {
  it('take the draft autosave period from the compose pane', () => {
    expect(DRAFT_AUTOSAVE_SECONDS * 1000).toBe(AUTOSAVE_MS);
  });

  it.each([
    ['compose', 'compose'],
    ['reply', 'reply'],
    ['forward', 'forward'],
    ['toggleRead', 'toggle-read'],
    ['delete', 'delete'],
    ['close', 'close'],
  ] as const)('name the key that does %s', (fact, action: ShortcutAction) => {
    const key = HELP_SHORTCUTS[fact];
    const event = { key, ctrlKey: false, metaKey: false, target: document.body };
    expect(shortcutFor(event, ANY_VIEW, document)).toBe(action);
  });

  it.each([
    ['Find a message', ['{minChars}'], ['at least 3 characters', 'only in the folder you are in']],
    ['Work with drafts', ['{seconds}'], ['every 30 seconds']],
    ['Compose a message', ['{composeKey}'], ['Press C anywhere']],
    [
      'Read and act on a message',
      ['{replyKey}', '{forwardKey}', '{readKey}', '{deleteKey}'],
      ['Press R', 'Press F', 'Press E', 'Press Delete'],
    ],
    ['Navigate your mailbox', ['{closeKey}'], ['Press Esc']],
    ['Free mailbox storage', ['{warnPct}', '{criticalPct}'], ['From 70%', 'from 90%', 'do not go to Trash']],
  ])('"%s" states %j', (title, placeholders, english) => {
    const a = article(title);
    const keys = [a.title, a.body, ...a.steps, a.note].join('\n');
    for (const p of placeholders) expect(keys).toContain(p);
    const text = shownText(a);
    for (const phrase of english) expect(text).toContain(phrase);
  });

  it('use the thresholds of the storage warning', () => {
    expect(helpFacts()).toMatchObject({ warnPct: QUOTA_WARNING_PERCENT, criticalPct: QUOTA_CRITICAL_PERCENT });
  });

  it.each([
    ['c', 'C'],
    ['Delete', 'Delete'],
    ['Escape', 'Esc'],
  ])('print the key %s as %s', (key, cap) => {
    expect(keyCap(key)).toBe(cap);
  });

  it.each(['en', 'az', 'ru', 'ka', 'uz', 'kk'])('leave no placeholder unfilled in %s', async (locale) => {
    window.__APP_CONFIG__ = { locales: 'en,az,ka,ru,uz,kk' };
    await setLocale(locale);
    const facts = helpFacts();
    const texts = helpTopics.flatMap((topic) => [
      topic.title,
      topic.summary,
      ...topic.articles.flatMap((a) => [a.title, a.body, ...a.steps, a.note]),
    ]);
    texts.push(emailAppsGuide.title, emailAppsGuide.text, emailAppsGuide.note, ...emailAppsGuide.steps);
    const unfilled = texts.map((key) => translate(key, facts)).filter((text) => /\{[A-Za-z0-9_]+\}/.test(text));
    expect(unfilled).toEqual([]);
  });
});

describe('the help content', () => {
  it('has the five topics with their articles, steps and actions', () => {
    const outline = helpTopics.map((topic) => ({
      key: topic.key,
      icon: topic.icon,
      articles: topic.articles.map((a) => [
        a.title,
        a.steps.length,
        (a.actions ?? []).map((x) => (x.type === 'settings' ? x.tab : x.type)),
      ]),
    }));
    expect(outline).toEqual([
      {
        key: 'getting-started',
        icon: 'inbox',
        articles: [
          ['Navigate your mailbox', 4, []],
          ['Find a message', 4, []],
          ['Read and act on a message', 5, []],
        ],
      },
      {
        key: 'writing',
        icon: 'pencil-square',
        articles: [
          ['Compose a message', 5, ['compose']],
          ['Work with drafts', 4, []],
          ['Use signatures and templates', 4, ['signatures', 'templates']],
        ],
      },
      {
        key: 'organizing',
        icon: 'tag',
        articles: [
          ['Use stars, labels and folders', 4, ['labels']],
          ['Create an inbox rule', 4, ['rules']],
          ['Block unwanted senders', 3, ['blocked']],
        ],
      },
      {
        key: 'account',
        icon: 'cog',
        articles: [
          ['Protect your mailbox with 2FA', 4, ['security']],
          ['Set an automatic reply', 4, ['autoreply']],
          ['Free mailbox storage', 4, ['advanced']],
        ],
      },
      { key: 'email-apps', icon: 'envelope', articles: [] },
    ]);
  });
});
