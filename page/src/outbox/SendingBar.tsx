// The bar at the bottom of the mail view while a message leaves: "Sending…" with Undo during the
// undo delay, the upload's progress while it goes, then what came of it ("Message sent.", or that
// it waits in the Outbox).
import { useEffect, useState } from 'react';
import { translate, useLocale } from '../core/locale';
import type { RestoredPrefill } from './restored';
import { announceSendResult, sendResultText } from './announcements';
import { announce } from '../ui/announce';
import { Icon, Spinner } from '../ui/Icon';
import { outbox } from './outbox';
import { useOutbox } from './useOutbox';

// How long a result stays on the bar.
export const NOTICE_MS = { sent: 4_000, waiting: 8_000, refused: 10_000 } as const;

export interface SendingBarProps {
  /** The message back in compose, in the mailbox it was written from. */
  onUndo: (restored: RestoredPrefill, from: { accountId: string; accountEmail: string }) => void;
  onOpenOutbox: () => void;
}

export function SendingBar({ onUndo, onOpenOutbox }: SendingBarProps) {
  useLocale();
  const { entries, progress, notice } = useOutbox();
  const [now, setNow] = useState(() => Date.now());
  const [undoing, setUndoing] = useState(false);

  // The newest message still in its undo delay.
  const undoable =
    [...entries].reverse().find((e) => e.state === 'queued' && e.attempts === 0 && e.sendAt > now) ?? null;
  // A first try is shown; later ones go quietly (the Outbox line of the sidebar says what waits).
  const sending = entries.find((e) => e.state === 'sending' && e.attempts === 1) ?? null;

  // Looked at again when the delay ends (the outbox may wait for a sign-in and not send at once).
  useEffect(() => {
    if (undoable === null) return;
    const timer = setTimeout(() => setNow(Date.now()), Math.max(0, undoable.sendAt - Date.now()) + 20);
    return () => clearTimeout(timer);
  }, [undoable]);

  useEffect(() => setNow(Date.now()), [entries]);

  // Heard once each through the page's live regions; the bar itself is not one, so that the
  // upload's percentages are not read out one after another.
  const undoableId = undoable?.id ?? null;
  useEffect(() => {
    if (undoableId !== null) announce(translate('Sending…'));
  }, [undoableId]);
  useEffect(() => {
    if (notice !== null) announceSendResult(notice);
  }, [notice]);

  useEffect(() => {
    if (notice === null) return;
    const timer = setTimeout(() => outbox.dismissNotice(), NOTICE_MS[notice.kind]);
    return () => clearTimeout(timer);
  }, [notice]);

  const undo = async () => {
    if (undoable === null || undoing) return;
    setUndoing(true);
    try {
      const { accountId, accountEmail } = undoable;
      const restored = await outbox.takeBack(undoable.id);
      if (restored) onUndo(restored, { accountId, accountEmail });
    } finally {
      setUndoing(false);
    }
  };

  if (undoable !== null) {
    return (
      <div className="sending-bar" role="region" aria-label={translate('Outbox')}>
        <Spinner size="sm" />
        <span className="sending-bar__text">{translate('Sending…')}</span>
        <button type="button" className="sending-bar__action" disabled={undoing} onClick={() => void undo()}>
          {translate('Undo')}
        </button>
      </div>
    );
  }
  if (sending !== null) {
    const share = progress.get(sending.id);
    return (
      <div className="sending-bar" role="region" aria-label={translate('Outbox')}>
        <Spinner size="sm" />
        <span className="sending-bar__text">
          {share === undefined
            ? translate('Sending…')
            : translate('Sending… {percent}%', { percent: Math.round(share * 100) })}
        </span>
        {share !== undefined ? (
          <progress
            className="sending-bar__progress"
            aria-label={translate('Sending…')}
            max={100}
            value={Math.round(share * 100)}
          />
        ) : null}
      </div>
    );
  }
  if (notice === null) return null;
  const text = sendResultText(notice);
  return (
    <div
      className={notice.kind === 'sent' ? 'sending-bar' : 'sending-bar sending-bar--warning'}
      role="region"
      aria-label={translate('Outbox')}
    >
      <Icon name={notice.kind === 'sent' ? 'check' : 'exclamation-triangle'} />
      <span className="sending-bar__text">{text}</span>
      {notice.kind !== 'sent' ? (
        <button type="button" className="sending-bar__action" onClick={onOpenOutbox}>
          {translate('Open Outbox')}
        </button>
      ) : null}
      <button
        type="button"
        className="sending-bar__close"
        aria-label={translate('Close')}
        onClick={() => outbox.dismissNotice()}
      >
        <Icon name="x-mark" />
      </button>
    </div>
  );
}
