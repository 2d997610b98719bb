// The offer to take up messages that were being written and not sent, saved or discarded (a
// crash, a quit, a restart, a pane closed by opening other mail): restore one into compose, or
// discard it.
import { useEffect, useState } from 'react';
import { translate, useLocale } from '../core/locale';
import { Icon } from '../ui/Icon';
import { clearUnsent, listUnsent, type UnsentMessage } from '../outbox/unsent';

export interface RestoreUnsentOfferProps {
  account: string | null;
  composeOpen: boolean;
  onRestore: (message: UnsentMessage) => void;
}

// The time alone on the same day, the day without the year within the year, else the full date.
export function formatUnsentTime(savedAt: number, locale: string, now: number = Date.now()): string {
  const when = new Date(savedAt);
  const today = new Date(now);
  const time: Intl.DateTimeFormatOptions = { hour: 'numeric', minute: '2-digit' };
  const sameYear = when.getFullYear() === today.getFullYear();
  const sameDay = sameYear && when.getMonth() === today.getMonth() && when.getDate() === today.getDate();
  const options: Intl.DateTimeFormatOptions = sameDay
    ? time
    : { month: 'short', day: 'numeric', ...(sameYear ? {} : { year: 'numeric' }), ...time };
  try {
    return when.toLocaleString(locale, options);
  } catch {
    return when.toLocaleString(undefined, options);
  }
}

export function RestoreUnsentOffer({ account, composeOpen, onRestore }: RestoreUnsentOfferProps) {
  const locale = useLocale();
  const [messages, setMessages] = useState<UnsentMessage[]>(() => (composeOpen ? [] : listUnsent(account)));

  // Read again whenever compose closes or the account changes: a pane that was sent, saved or
  // discarded has cleared its entry, one that was left some other way offers it back. Each
  // message is offered on its own; none is overwritten by another pane.
  useEffect(() => {
    setMessages(composeOpen ? [] : listUnsent(account));
  }, [account, composeOpen]);

  if (composeOpen || account === null || messages.length === 0) return null;

  function restore(message: UnsentMessage) {
    setMessages((list) => list.filter((m) => m.id !== message.id));
    onRestore(message);
  }

  function discard(message: UnsentMessage) {
    clearUnsent(account, message.id);
    setMessages((list) => list.filter((m) => m.id !== message.id));
  }

  return (
    <ul className="unsent-offers" aria-label={translate('Unsent messages')}>
      {messages.map((message) => (
        <li key={message.id} className="unsent-offer">
          <Icon name="pencil-square" className="unsent-offer__icon" />
          <p className="unsent-offer__text">
            {translate('You have an unsent message from {time}.', {
              time: formatUnsentTime(message.savedAt, locale),
            })}
            <span className="unsent-offer__subject">{message.subject.trim() || translate('(no subject)')}</span>
          </p>
          <div className="unsent-offer__actions">
            <button type="button" className="btn btn--sm btn--primary" onClick={() => restore(message)}>
              {translate('Restore unsent message')}
            </button>
            <button type="button" className="btn btn--sm btn--ghost" onClick={() => discard(message)}>
              {translate('Discard')}
            </button>
          </div>
        </li>
      ))}
    </ul>
  );
}
