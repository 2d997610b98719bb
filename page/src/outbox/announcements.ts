// What the sending bar says to a screen reader without moving the focus: the result of a send,
// announced once, through the live regions.
import { translate } from '../core/locale';
import { announce, type Politeness } from '../ui/announce';
import type { OutboxNotice } from './outbox';

// What came of a send, in the words the sending bar shows; a message that did not leave is said
// at once (assertive), a sent one when the reader is free.
export function sendResultText(notice: Pick<OutboxNotice, 'kind' | 'text'>): string {
  if (notice.kind === 'sent') return notice.text;
  if (notice.kind === 'waiting')
    return translate('The mail server cannot be reached. The message waits in the Outbox and is sent when it can be.');
  return translate('The message was not sent: {reason}', { reason: notice.text });
}

export function sendResultPoliteness(notice: Pick<OutboxNotice, 'kind'>): Politeness {
  return notice.kind === 'sent' ? 'polite' : 'assertive';
}

export function announceSendResult(notice: Pick<OutboxNotice, 'kind' | 'text'>): void {
  announce(sendResultText(notice), sendResultPoliteness(notice));
}
