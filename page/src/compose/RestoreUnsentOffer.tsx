// The offer to take up a message that was being written when the program last stopped (a crash,
// a quit, a restart): restore it into compose, or discard it.
import { useEffect, useState } from 'react';
import { translate, useLocale } from '../core/locale';
import { Icon } from '../ui/Icon';
import { clearUnsent, peekUnsent, type UnsentMessage } from './unsent';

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
  const [message, setMessage] = useState<UnsentMessage | null>(() => (composeOpen ? null : peekUnsent(account)));

  // Read again whenever compose closes or the account changes: a pane that was sent, saved or
  // discarded has cleared its copy, one that was left some other way offers it back.
  useEffect(() => {
    setMessage(composeOpen ? null : peekUnsent(account));
  }, [account, composeOpen]);

  if (composeOpen || account === null || message === null) return null;

  function restore() {
    const kept = message;
    setMessage(null);
    if (kept) onRestore(kept);
  }

  function discard() {
    clearUnsent(account);
    setMessage(null);
  }

  return (
    <div className="unsent-offer" role="status">
      <Icon name="pencil-square" className="unsent-offer__icon" />
      <p className="unsent-offer__text">
        {translate('You have an unsent message from {time}.', { time: formatUnsentTime(message.savedAt, locale) })}
      </p>
      <div className="unsent-offer__actions">
        <button type="button" className="btn btn--sm btn--primary" onClick={restore}>
          {translate('Restore unsent message')}
        </button>
        <button type="button" className="btn btn--sm btn--ghost" onClick={discard}>
          {translate('Discard')}
        </button>
      </div>
    </div>
  );
}
