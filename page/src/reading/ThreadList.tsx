// The other messages of the conversation, each a row that opens to its preview.
import type { MessageSummary } from '../../../types/dedi';
import { translate } from '../core/locale';
import { Avatar } from './Avatar';
import { Icon } from '../ui/Icon';
import { isOpenEntry, senderName, threadDate, threadKey, type ThreadEntry } from './readingRules';

export interface ThreadMessageRowProps {
  entry: ThreadEntry;
  expanded: boolean;
  onToggle: () => void;
}

export function ThreadMessageRow({ entry, expanded, onToggle }: ThreadMessageRowProps) {
  const preview = entry.contentPreview || entry.subject || '';
  return (
    <li className={`thread-row${expanded ? ' is-expanded' : ''}`}>
      <button type="button" className="thread-row__head" aria-expanded={expanded} onClick={onToggle}>
        <Avatar name={entry.from?.name ?? ''} address={entry.from?.address ?? ''} size="sm" />
        <span className="thread-row__sender">{senderName(entry.from)}</span>
        <span className="thread-row__date">{threadDate(entry.date)}</span>
        <Icon name="chevron-down" className="thread-row__chevron" />
      </button>
      {expanded ? <p className="thread-row__preview">{preview}</p> : null}
    </li>
  );
}

export interface ThreadListProps {
  entries: readonly ThreadEntry[];
  message: Partial<MessageSummary>;
  expanded: ReadonlySet<string>;
  onToggle: (key: string) => void;
}

export function ThreadList({ entries, message, expanded, onToggle }: ThreadListProps) {
  if (entries.length === 0) return null;
  const others = entries.filter((entry) => !isOpenEntry(entry, message));
  return (
    <section className="reading-thread" aria-label={translate('Conversation')}>
      <h2 className="reading-thread__title">{translate('{n} messages in this thread', { n: entries.length })}</h2>
      <ul className="reading-thread__list">
        {others.map((entry, index) => {
          const key = threadKey(entry);
          return (
            <ThreadMessageRow
              key={key || `entry-${index}`}
              entry={entry}
              expanded={key !== '' && expanded.has(key)}
              onToggle={() => onToggle(key)}
            />
          );
        })}
      </ul>
    </section>
  );
}
