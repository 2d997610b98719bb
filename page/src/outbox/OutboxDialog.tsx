// The messages waiting in the outbox: to whom, from which mailbox, and why each waits (its next
// try, a sign-in, or the service's refusal), with Send now, Edit (back into compose) and Delete.
import { useId, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { translate, useLocale } from '../core/locale';
import type { RestoredPrefill } from './restored';
import { useModalFocus } from '../ui/focus';
import { Icon } from '../ui/Icon';
import { outbox } from './outbox';
import { fieldOf } from './sendingRules';
import type { OutboxEntry } from './types';
import { useOutbox } from './useOutbox';
import './outbox.css';

export interface OutboxDialogProps {
  open: boolean;
  onClose: () => void;
  /** The message back in compose, in the mailbox it was written from. */
  onEdit: (restored: RestoredPrefill, from: { accountId: string; accountEmail: string }) => void;
}

function timeOf(at: number): string {
  return new Date(at).toLocaleTimeString(undefined, { hour: 'numeric', minute: '2-digit' });
}

function statusOf(entry: OutboxEntry): string {
  if (entry.state === 'sending') return translate('Sending…');
  if (entry.state === 'refused') return translate('Not sent: {reason}', { reason: entry.failure });
  if (entry.attempts === 0) return translate('Waiting to be sent');
  return translate('Could not be sent yet; next try at {time}', { time: timeOf(entry.sendAt) });
}

export function OutboxDialog({ open, onClose, onEdit }: OutboxDialogProps) {
  useLocale();
  const { entries } = useOutbox();
  const titleId = useId();
  const closeRef = useRef<HTMLButtonElement>(null);
  const [busy, setBusy] = useState<string | null>(null);

  const panelRef = useRef<HTMLDivElement>(null);
  // The focus comes in on Close, Tab stays inside, it goes back where it was; Escape closes.
  useModalFocus(panelRef, open, { initial: closeRef, onEscape: onClose });

  if (!open) return null;

  const edit = async (entry: OutboxEntry) => {
    setBusy(entry.id);
    try {
      const restored = await outbox.takeBack(entry.id);
      if (restored) {
        onClose();
        onEdit(restored, { accountId: entry.accountId, accountEmail: entry.accountEmail });
      }
    } finally {
      setBusy(null);
    }
  };

  const remove = async (entry: OutboxEntry) => {
    setBusy(entry.id);
    try {
      await outbox.discard(entry.id);
    } finally {
      setBusy(null);
    }
  };

  return createPortal(
    <div className="confirm-modal" role="dialog" aria-modal="true" aria-labelledby={titleId}>
      <div className="confirm-modal__backdrop" onClick={onClose} />
      <div className="confirm-modal__panel outbox-dialog" ref={panelRef}>
        <h2 className="confirm-modal__title" id={titleId}>
          {translate('Outbox')}
        </h2>
        {entries.length === 0 ? (
          <p className="confirm-modal__message">{translate('Nothing is waiting to be sent.')}</p>
        ) : (
          <ul className="outbox-list">
            {entries.map((entry) => {
              const idle = entry.state !== 'sending' && busy !== entry.id;
              return (
                <li key={entry.id} className="outbox-entry">
                  <div className="outbox-entry__what">
                    <span className="outbox-entry__subject">
                      {fieldOf(entry, 'subject').trim() || translate('(no subject)')}
                    </span>
                    <span className="outbox-entry__to">
                      {translate('To {to}', { to: fieldOf(entry, 'to') })}
                      {entry.accountEmail ? ` · ${translate('from {email}', { email: entry.accountEmail })}` : ''}
                    </span>
                    <span
                      className={entry.state === 'refused' ? 'outbox-entry__status is-refused' : 'outbox-entry__status'}
                    >
                      {entry.state === 'refused' ? <Icon name="exclamation-triangle" /> : null}
                      {statusOf(entry)}
                    </span>
                  </div>
                  <div className="outbox-entry__actions">
                    {entry.state !== 'sending' ? (
                      <button
                        type="button"
                        className="btn btn--sm btn--secondary"
                        disabled={!idle}
                        onClick={() => outbox.retryNow(entry.id)}
                      >
                        {translate('Send now')}
                      </button>
                    ) : null}
                    <button
                      type="button"
                      className="btn btn--sm btn--secondary"
                      disabled={!idle}
                      onClick={() => void edit(entry)}
                    >
                      {translate('Edit')}
                    </button>
                    <button
                      type="button"
                      className="btn btn--sm btn--ghost"
                      disabled={!idle}
                      onClick={() => void remove(entry)}
                    >
                      {translate('Delete')}
                    </button>
                  </div>
                </li>
              );
            })}
          </ul>
        )}
        <div className="confirm-modal__footer">
          <button type="button" ref={closeRef} className="btn btn--md btn--secondary" onClick={onClose}>
            {translate('Close')}
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
