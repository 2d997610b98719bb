// The help view: a search over the translated guides, one card per topic, the topics' articles,
// the settings other mail apps need, and the way to the About dialog. The rules (matching, which
// article is open) live in helpSearch.ts; the texts in helpTopics.ts.
import { useCallback, useEffect, useId, useMemo, useRef, useState } from 'react';
import { openAbout } from '../about/openAbout';
import { appName, imapHost } from '../core/config';
import { translate, useLocale } from '../core/locale';
import type { SettingsTab } from '../core/routes';
import { Icon } from '../ui/Icon';
import { writeClipboard } from './clipboard';
import { ConnectionCard } from './ConnectionCard';
import { helpFacts } from './helpFacts';
import { articleKey, isArticleOpen, toggledArticle, visibleTopics, type TopicFilter } from './helpSearch';
import {
  dediAppSettings,
  EMAIL_APPS_TOPIC,
  emailAppsGuide,
  helpTopics,
  type HelpAction,
  type HelpTopic,
} from './helpTopics';
import './help.css';

// How long a copy button says "Copied".
export const COPIED_MS = 1600;

export interface HelpCenterProps {
  user: { email?: string | null } | null;
  onClose: () => void;
  onCompose: () => void;
  onOpenSettings: (tab: SettingsTab) => void;
  onOpenAbout?: () => void;
}

// One copied marker for all copy buttons: a new copy moves it, and it clears itself after a while.
function useCopiedMarker(): [string, (key: string, value: string) => void] {
  const [copied, setCopied] = useState('');
  const timer = useRef<number | undefined>(undefined);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      window.clearTimeout(timer.current);
    };
  }, []);

  const copy = useCallback((key: string, value: string) => {
    void writeClipboard(value).then((ok) => {
      if (!alive.current) return;
      if (!ok) {
        setCopied((current) => (current === key ? '' : current));
        return;
      }
      window.clearTimeout(timer.current);
      setCopied(key);
      timer.current = window.setTimeout(() => setCopied(''), COPIED_MS);
    });
  }, []);

  return [copied, copy];
}

export function HelpCenter({ user, onClose, onCompose, onOpenSettings, onOpenAbout }: HelpCenterProps) {
  const locale = useLocale();
  const [query, setQuery] = useState('');
  const [filter, setFilter] = useState<TopicFilter>('all');
  const [openArticle, setOpenArticle] = useState('');
  const [copiedKey, copy] = useCopiedMarker();
  const searchId = useId();
  const root = useRef<HTMLDivElement>(null);
  const scrollFrame = useRef(0);

  useEffect(() => () => cancelAnimationFrame(scrollFrame.current), []);

  const host = imapHost();
  const facts = useMemo(() => helpFacts(), []);
  // Recomputed on every render: a language change re-renders, and the texts are few.
  const t = (key: string) => translate(key, facts);
  const shown = visibleTopics(helpTopics, { query, filter, locale, host, t });

  const chooseTopic = (key: TopicFilter) => {
    setFilter(key);
    setQuery('');
    cancelAnimationFrame(scrollFrame.current);
    scrollFrame.current = requestAnimationFrame(() => {
      const section = root.current?.querySelector(`[data-help-topic="${key}"]`);
      section?.scrollIntoView({ behavior: 'smooth', block: 'start' });
    });
  };

  const showAll = () => {
    setQuery('');
    setFilter('all');
  };

  const runAction = (action: HelpAction) => {
    if (action.type === 'compose') onCompose();
    else onOpenSettings(action.tab);
  };

  const email = typeof user?.email === 'string' && user.email.trim() !== '' ? user.email : null;

  const renderArticles = (topic: HelpTopic) =>
    topic.articles.map((article) => {
      const key = articleKey(topic.key, article.title);
      const open = isArticleOpen(openArticle, key, query);
      const panelId = `${searchId}-${key.replace(/[^A-Za-z0-9-]/g, '_')}`;
      return (
        <article className={open ? 'help-article is-open' : 'help-article'} key={key}>
          <button
            type="button"
            className="help-article__toggle"
            aria-expanded={open}
            aria-controls={panelId}
            onClick={() => setOpenArticle((current) => toggledArticle(current, key))}
          >
            <span className="help-article__title">{t(article.title)}</span>
            <Icon name="chevron-down" className="help-article__chevron" />
          </button>
          {open ? (
            <div className="help-article__body" id={panelId}>
              <p className="help-article__text">{t(article.body)}</p>
              <h4 className="help-article__subhead">{translate('Step by step')}</h4>
              <ol className="help-steps">
                {article.steps.map((step) => (
                  <li key={step}>{t(step)}</li>
                ))}
              </ol>
              <div className="help-note">
                <Icon name="exclamation-triangle" className="help-note__icon" />
                <div>
                  <p className="help-note__title">{translate('Good to know')}</p>
                  <p className="help-note__text">{t(article.note)}</p>
                </div>
              </div>
              {article.actions && article.actions.length > 0 ? (
                <div className="help-article__actions">
                  {article.actions.map((action) => (
                    <button
                      type="button"
                      key={action.label}
                      className="btn btn--secondary btn--sm help-article__action"
                      onClick={() => runAction(action)}
                    >
                      {translate(action.label)}
                      <Icon name="chevron-right" />
                    </button>
                  ))}
                </div>
              ) : null}
            </div>
          ) : null}
        </article>
      );
    });

  const renderEmailApps = () => (
    <div className="help-apps">
      <h3 className="help-apps__title">{translate(emailAppsGuide.title)}</h3>
      <p className="help-apps__text">{translate(emailAppsGuide.text)}</p>
      <div className="help-apps__cards">
        {dediAppSettings(host).map((group) => (
          <ConnectionCard key={group.key} group={group} email={email} copiedKey={copiedKey} onCopy={copy} />
        ))}
      </div>
      <div className="help-note help-note--important">
        <Icon name="exclamation-triangle" className="help-note__icon" />
        <div>
          <p className="help-note__title">{translate(emailAppsGuide.important)}</p>
          <p className="help-note__text">{translate(emailAppsGuide.note)}</p>
        </div>
      </div>
      <ol className="help-steps help-steps--numbered">
        {emailAppsGuide.steps.map((step) => (
          <li key={step}>{translate(step)}</li>
        ))}
      </ol>
    </div>
  );

  return (
    <div className="help-center" ref={root}>
      <header className="help-center__head">
        <div className="help-center__heading">
          <h1 className="help-center__title">{translate('Help Center')}</h1>
          <p className="help-center__desc">{translate('Guides and answers for getting the most from {app}.')}</p>
        </div>
        <button type="button" className="btn btn--secondary btn--sm" onClick={onClose}>
          <Icon name="arrow-uturn-left" />
          {translate('Back to mail')}
        </button>
      </header>
      <div className="help-center__scroll">
        <div className="help-center__column">
          <section className="help-hero">
            <p className="help-hero__eyebrow">{translate('{app} support')}</p>
            <h2 className="help-hero__title">{translate('How can we help?')}</h2>
            <p className="help-hero__text">{translate('Search the guides or choose a topic below.')}</p>
            <div className="help-search">
              <Icon name="magnifying-glass" className="help-search__icon" />
              <label className="sr-only" htmlFor={searchId}>
                {translate('Search help')}
              </label>
              <input
                id={searchId}
                type="search"
                className="help-search__input"
                placeholder={translate('Search help articles')}
                value={query}
                autoComplete="off"
                spellCheck={false}
                onChange={(event) => {
                  setQuery(event.target.value);
                  setFilter('all');
                }}
              />
              {query !== '' ? (
                <button
                  type="button"
                  className="help-search__clear"
                  aria-label={translate('Clear search')}
                  onClick={() => setQuery('')}
                >
                  <Icon name="x-mark" />
                </button>
              ) : null}
            </div>
          </section>

          <nav className="help-topics" aria-label={translate('Help topics')}>
            {helpTopics.map((topic) => {
              const active = filter === topic.key;
              return (
                <button
                  type="button"
                  key={topic.key}
                  className={active ? 'help-topic is-active' : 'help-topic'}
                  aria-current={active ? 'true' : undefined}
                  onClick={() => chooseTopic(topic.key)}
                >
                  <span className="help-topic__icon">
                    <Icon name={topic.icon} />
                  </span>
                  <span className="help-topic__text">
                    <span className="help-topic__title">{t(topic.title)}</span>
                    <span className="help-topic__summary">{t(topic.summary)}</span>
                  </span>
                  <Icon name="chevron-right" className="help-topic__chevron" />
                </button>
              );
            })}
          </nav>

          {shown.length === 0 ? (
            <div className="help-empty" role="status">
              <Icon name="magnifying-glass" className="help-empty__icon" />
              <p className="help-empty__title">{translate('No help articles found')}</p>
              <p className="help-empty__text">{translate('Try a different word or browse one of the topics above.')}</p>
              <button type="button" className="btn btn--secondary btn--sm" onClick={showAll}>
                {translate('Show all topics')}
              </button>
            </div>
          ) : (
            shown.map((topic) => (
              <section
                className="help-section"
                key={topic.key}
                data-help-topic={topic.key}
                aria-labelledby={`${searchId}-${topic.key}`}
              >
                <header className="help-section__head">
                  <span className="help-section__icon">
                    <Icon name={topic.icon} />
                  </span>
                  <div>
                    <h2 className="help-section__title" id={`${searchId}-${topic.key}`}>
                      {t(topic.title)}
                    </h2>
                    <p className="help-section__summary">{t(topic.summary)}</p>
                  </div>
                </header>
                {topic.key === EMAIL_APPS_TOPIC ? (
                  renderEmailApps()
                ) : (
                  <div className="help-section__articles">{renderArticles(topic)}</div>
                )}
              </section>
            ))
          )}

          <footer className="help-footer">
            <div>
              <p className="help-footer__name">{appName()}</p>
              <p className="help-footer__tagline">
                {translate('Company mailboxes on your domain — elegant, reliable, yours.')}
              </p>
            </div>
            <button type="button" className="btn btn--secondary btn--sm" onClick={() => (onOpenAbout ?? openAbout)()}>
              {translate('About {app}')}
            </button>
          </footer>
        </div>
      </div>
    </div>
  );
}
