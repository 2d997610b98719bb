// The free-up-space dialog: the mailbox's largest messages, of which the user picks some to delete
// for good. Opened from the sidebar's storage warning; each opening reads the list afresh. The
// rules (keys, sums, the meter, the order of deletions) live in freeUpSpace.ts.
import { useCallback, useEffect, useId, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import type { LargeMessage, LargeMessagesResponse, Quota } from '../../../types/dedi';
import { translate, useLocale } from '../core/locale';
import { api } from '../api/api';
import { describeError } from '../api/errors';
import { isAbortError } from '../api/request';
import { folderDisplayName } from '../core/folders';
import { formatBytes } from '../ui/format';
import { useModalFocus } from '../ui/focus';
import { Icon, Spinner } from '../ui/Icon';
import {
  deleteInFolders,
  deletionsByFolder,
  LARGE_MESSAGE_LIMIT,
  messageKey,
  meterOf,
  selectedMessages,
  shortDate,
  toggledSelection,
  totalSize,
} from './freeUpSpace';
import './freeSpace.css';

export interface FreeUpSpaceServices {
  getLargeMessages(limit: number): Promise<LargeMessagesResponse | null>;
  deleteMessages(folder: string, uids: number[]): Promise<unknown>;
  log(text: string, error?: unknown): void;
}

const defaultServices: FreeUpSpaceServices = {
  getLargeMessages: (limit) => api.getLargeMessages(limit),
  deleteMessages: (folder, uids) => api.deleteMessages(folder, uids),
  log: (text, error) =>
    console.error(error === undefined ? `velmora: ${text}` : `velmora: ${text}: ${describeError(error)}`),
};

export interface FreeUpSpaceDialogProps {
  open: boolean;
  quota: Pick<Quota, 'usedBytes' | 'limitBytes' | 'usedPercent'> | null | undefined;
  onClose: () => void;
  // The controller forgets its stored lists and reloads folders, the list and the quota.
  onDeleted: () => void;
  services?: FreeUpSpaceServices;
}

export function FreeUpSpaceDialog({
  open,
  quota,
  onClose,
  onDeleted,
  services = defaultServices,
}: FreeUpSpaceDialogProps) {
  const locale = useLocale();
  const titleId = useId();
  const descId = useId();
  const [list, setList] = useState<LargeMessage[] | null>(null);
  const [selection, setSelection] = useState<ReadonlySet<string>>(() => new Set());
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const panelRef = useRef<HTMLDivElement>(null);
  const closeRef = useRef<HTMLButtonElement>(null);

  // Each load and each opening has its number; an answer or a deletion step that belongs to an
  // earlier one is dropped, so a closed dialog (its mailbox switched away) changes nothing more.
  const loadNumber = useRef(0);
  const openingNumber = useRef(0);
  const mounted = useRef(true);
  const latest = useRef({ services, onClose, onDeleted, busy });
  latest.current = { services, onClose, onDeleted, busy };

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const load = useCallback(() => {
    const number = ++loadNumber.current;
    setList(null);
    setError('');
    latest.current.services.getLargeMessages(LARGE_MESSAGE_LIMIT).then(
      (answer) => {
        if (!mounted.current || number !== loadNumber.current) return;
        setList(Array.isArray(answer?.messages) ? answer.messages : []);
        setSelection(new Set());
      },
      (failure: unknown) => {
        if (!mounted.current || number !== loadNumber.current) return;
        setList([]);
        if (isAbortError(failure)) return;
        latest.current.services.log('Could not list the largest messages', failure);
        setError(translate('Could not read the mailbox right now.'));
      },
    );
  }, []);

  useEffect(() => {
    if (!open) {
      openingNumber.current += 1;
      loadNumber.current += 1;
      setConfirming(false);
      return;
    }
    load();
  }, [open, load]);

  const close = useCallback(() => {
    if (!latest.current.busy) latest.current.onClose();
  }, []);

  // Focus comes in with the dialog (on Close), Tab stays inside, and it goes back where it was;
  // Escape closes it, not while deleting.
  useModalFocus(panelRef, open, { initial: closeRef, onEscape: close });

  if (!open) return null;

  const chosen = selectedMessages(list ?? [], selection);
  const freed = formatBytes(totalSize(chosen));
  const meter = meterOf(quota);

  const runDeletion = async () => {
    if (chosen.length === 0 || busy) return;
    const opening = openingNumber.current;
    const stillOpen = () => mounted.current && opening === openingNumber.current;
    setBusy(true);
    setError('');
    const outcome = await deleteInFolders(services, deletionsByFolder(chosen), stillOpen);
    if (!mounted.current) return;
    setBusy(false);
    if (!outcome.ok && outcome.reason === 'stopped') {
      services.log(`Free up space stopped after ${outcome.done.length} folder(s): the dialog closed`);
      return;
    }
    if (!stillOpen()) return;
    setConfirming(false);
    if (outcome.ok) {
      onDeleted();
      load();
    } else {
      services.log('Free up space: delete failed', outcome.error);
      setError(translate('Could not delete those messages. Please try again.'));
    }
  };

  let body;
  if (list === null) {
    body = (
      <p className="free-space__state" role="status">
        <Spinner size="sm" />
        {translate('Looking for large messages…')}
      </p>
    );
  } else if (list.length === 0) {
    body = (
      <p className="free-space__state">
        {translate('No unusually large messages found. Deleting older mail in bulk will help instead.')}
      </p>
    );
  } else {
    body = (
      <ul className="free-space__list" aria-label={translate('Free up space')}>
        {list.map((message) => {
          const key = messageKey(message);
          const checked = selection.has(key);
          const meta = [message.from, folderDisplayName(message.folder), shortDate(message.date, locale)]
            .filter((part) => typeof part === 'string' && part !== '')
            .join(' · ');
          return (
            <li key={key}>
              <label className={checked ? 'free-space__row is-selected' : 'free-space__row'}>
                <input
                  type="checkbox"
                  className="free-space__check"
                  checked={checked}
                  disabled={busy}
                  onChange={() => setSelection((current) => toggledSelection(current, key))}
                />
                <span className="free-space__main">
                  <span className="free-space__subject">
                    {message.hasAttachments ? (
                      <span className="free-space__clip" role="img" aria-label={translate('Has attachments')}>
                        <Icon name="paper-clip" />
                      </span>
                    ) : null}
                    <span className="free-space__subject-text">{message.subject || translate('(no subject)')}</span>
                  </span>
                  <span className="free-space__meta">{meta}</span>
                </span>
                <span className="free-space__size">{formatBytes(message.size)}</span>
              </label>
            </li>
          );
        })}
      </ul>
    );
  }

  return createPortal(
    <div
      className="free-space"
      role="dialog"
      aria-modal="true"
      aria-labelledby={titleId}
      aria-describedby={descId}
      aria-busy={busy || undefined}
    >
      <div className="free-space__backdrop" data-testid="free-space-backdrop" onClick={close} />
      <div className="free-space__panel" ref={panelRef}>
        {/* Not a header or footer element: in a dialog over the page they would be a second banner
            and content-info landmark. */}
        <div className="free-space__head">
          <div className="free-space__heading">
            <h2 className="free-space__title" id={titleId}>
              {translate('Free up space')}
            </h2>
            <p className="free-space__desc" id={descId}>
              {translate(
                'These are the biggest messages in your mailbox — usually the ones with large attachments. Deleting a few of them frees the most space.',
              )}
            </p>
          </div>
          <button
            type="button"
            ref={closeRef}
            className="free-space__close"
            aria-label={translate('Close')}
            disabled={busy}
            onClick={close}
          >
            <Icon name="x-mark" />
          </button>
        </div>

        {meter ? (
          <div className="free-space__meter">
            <div
              className="free-space__track"
              role="meter"
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={meter.percent}
              aria-label={translate('Storage used')}
            >
              <div
                className={`free-space__fill${meter.level === 'normal' ? '' : ` is-${meter.level}`}`}
                style={{ width: `${meter.width}%` }}
              />
            </div>
            <p className="free-space__legend">
              {translate('{used} of {limit} used ({pct}%)', {
                used: formatBytes(meter.usedBytes),
                limit: formatBytes(meter.limitBytes),
                pct: meter.percent,
              })}
            </p>
          </div>
        ) : null}

        <div className="free-space__body">
          {error ? (
            <p className="free-space__error" role="alert">
              {error}
            </p>
          ) : null}
          {body}
        </div>

        {confirming ? (
          <div className="free-space__confirm">
            <p className="free-space__confirm-text">
              {translate(
                'Permanently delete {count} message(s) and free {size}? This cannot be undone — they do not go to Trash.',
                { count: chosen.length, size: freed },
              )}
            </p>
            <div className="free-space__confirm-buttons">
              <button
                type="button"
                className="btn btn--secondary btn--sm"
                disabled={busy}
                onClick={() => setConfirming(false)}
              >
                {translate('Cancel')}
              </button>
              <button
                type="button"
                className="btn btn--danger btn--sm free-space__confirm-delete"
                disabled={busy}
                onClick={() => void runDeletion()}
              >
                {busy ? <Spinner size="sm" /> : null}
                {translate('Delete permanently')}
              </button>
            </div>
          </div>
        ) : null}

        <div className="free-space__foot">
          <p className="free-space__summary" aria-live="polite">
            {chosen.length > 0
              ? translate('{count} selected · frees {size}', { count: chosen.length, size: freed })
              : translate('Select the messages you no longer need.')}
          </p>
          <div className="free-space__buttons">
            <button type="button" className="btn btn--secondary btn--sm" disabled={busy} onClick={close}>
              {translate('Close')}
            </button>
            <button
              type="button"
              className="btn btn--danger btn--sm free-space__delete"
              disabled={busy || chosen.length === 0}
              onClick={() => setConfirming(true)}
            >
              {busy ? <Spinner size="sm" /> : null}
              {translate('Delete permanently')}
            </button>
          </div>
        </div>
      </div>
    </div>,
    document.body,
  );
}
