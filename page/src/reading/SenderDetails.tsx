// The "show sender details" popover: who sent the message, where replies go, when, and how it travelled.
import type { Message } from '../../../types/dedi';
import { translate } from '../core/locale';
import { fullDate, recipientList, securityText } from './readingRules';

export interface SenderDetailsProps {
  message: Message;
  onClose: () => void;
}

export function senderDetailRows(message: Message): [label: string, value: string][] {
  const details = message.details;
  const replyTo = recipientList(message.replyTo) || recipientList(details?.replyTo);
  return [
    [translate('From'), message.from?.display || message.from?.address || ''],
    [translate('Reply-to'), replyTo],
    [translate('Reply'), details?.reply || replyTo],
    [translate('Date'), fullDate(message.date)],
    [translate('Subject'), message.subject || translate('Untitled')],
    [translate('Mailed by'), details?.mailedBy || translate('Unknown')],
    [translate('Signed by'), details?.signedBy || translate('Not signed')],
    [translate('Security'), securityText(details)],
  ];
}

export function SenderDetails({ message, onClose }: SenderDetailsProps) {
  return (
    <>
      <div className="scrim scrim--low" aria-hidden="true" onClick={onClose} />
      <div className="popover sender-details" role="dialog" aria-label={translate('Sender details')}>
        <dl className="sender-details__rows">
          {senderDetailRows(message).map(([label, value]) => (
            <div className="sender-details__row" key={label}>
              <dt>{label}</dt>
              <dd className={value === '' ? 'is-empty' : undefined}>{value === '' ? translate('None') : value}</dd>
            </div>
          ))}
        </dl>
      </div>
    </>
  );
}
