// Blocked tab: the senders whose mail the service keeps out of the inbox, each with a way back.
import { useEffect, useRef, useState } from 'react';
import type { BlockedSender } from '../../../../types/dedi';
import { tk, translate, useLocale } from '../../core/locale';
import { api } from '../../api/api';
import { describeError, translateErrorText } from '../../api/errors';
import { SettingsCard, SettingsEmptyState, SettingsRow, SettingsRows } from '../../ui/blocks';
import type { SettingsTabProps } from '../types';
import { logFailure } from './log';
import { WarningNote } from './WarningNote';

function isBlocked(value: unknown): value is BlockedSender {
  return typeof value === 'object' && value !== null && typeof (value as BlockedSender).email === 'string';
}

// The date a sender was blocked, in the short form of the web view's own locale.
export function blockedDate(createdAt: string): string {
  const date = new Date(createdAt);
  if (Number.isNaN(date.getTime())) return createdAt;
  return new Intl.DateTimeFormat(undefined, { dateStyle: 'short' }).format(date);
}

export function BlockedSettings(_props: SettingsTabProps) {
  useLocale();
  const [blocked, setBlocked] = useState<BlockedSender[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [warning, setWarning] = useState<string | null>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    api
      .getBlockedSenders()
      .then((answer) => {
        if (mounted.current) setBlocked(Array.isArray(answer) ? answer.filter(isBlocked) : []);
      })
      .catch((failure: unknown) => logFailure('could not load the blocked senders', failure));
    return () => {
      mounted.current = false;
    };
  }, []);

  const unblock = async (email: string) => {
    setError(null);
    setWarning(null);
    try {
      const answer = await api.unblockSender(email);
      if (!mounted.current) return;
      setBlocked((list) => list.filter((sender) => sender.email !== email));
      if (answer && typeof answer.warning === 'string' && answer.warning !== '') {
        setWarning(translateErrorText(answer.warning));
      }
    } catch (failure) {
      if (mounted.current) setError(describeError(failure, tk('Could not unblock sender')));
    }
  };

  return (
    <SettingsCard
      title={translate('Blocked senders')}
      description={
        blocked.length === 1
          ? translate('{count} address blocked. Their mail is filtered out of your inbox.', { count: blocked.length })
          : translate('{count} addresses blocked. Their mail is filtered out of your inbox.', {
              count: blocked.length,
            })
      }
      flush
    >
      {error ? (
        <p className="form-error" role="alert">
          {error}
        </p>
      ) : null}
      {warning ? <WarningNote>{warning}</WarningNote> : null}
      {blocked.length === 0 ? (
        <SettingsEmptyState
          icon="no-symbol"
          title={translate('Nobody is blocked')}
          text={translate('Block a sender from the reading pane to add them here.')}
        />
      ) : (
        <SettingsRows>
          {blocked.map((sender) => (
            <SettingsRow
              key={sender.id}
              title={sender.email}
              description={translate('Blocked {date}', { date: blockedDate(sender.createdAt) })}
              actions={
                <button type="button" className="btn btn--secondary btn--sm" onClick={() => void unblock(sender.email)}>
                  {translate('Unblock')}
                </button>
              }
            />
          ))}
        </SettingsRows>
      )}
    </SettingsCard>
  );
}
