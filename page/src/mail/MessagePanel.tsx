// The main panel of the mail view while no richer pane exists for it: an opened message as plain
// text (subject, sender, date, body), its loading and error states, and plain stand-ins for the
// screens that are not part of this version yet. Mail HTML is never put into this document: the
// body shown is the message's plain text, or the text content of its HTML parsed inert.
import type { Message } from '../../../types/dedi';
import { currentLocale, translate, useLocale } from '../core/locale';
import { Icon, Spinner } from '../ui/Icon';
import type { OpenMessage } from './mailController';

export function plainTextOf(message: Pick<Message, 'plainBody' | 'htmlBody'>): string {
  if (typeof message.plainBody === 'string' && message.plainBody.trim() !== '') return message.plainBody;
  if (typeof message.htmlBody !== 'string' || message.htmlBody === '') return '';
  // DOMParser documents run no script and load nothing.
  const doc = new DOMParser().parseFromString(message.htmlBody, 'text/html');
  doc.querySelectorAll('script, style, head, template').forEach((node) => node.remove());
  return (doc.body?.textContent ?? '').replace(/\n{3,}/g, '\n\n').trim();
}

function fullDate(value: string): string {
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return '';
  return new Intl.DateTimeFormat(currentLocale(), { dateStyle: 'full', timeStyle: 'short' }).format(date);
}

function sender(message: Message): string {
  const name = message.from?.name?.trim();
  const address = message.from?.address ?? '';
  return name ? `${name} <${address}>` : address;
}

export interface MessagePanelProps {
  message: OpenMessage | null;
  loading: boolean;
  onClose: () => void;
}

export function MessagePanel({ message, loading, onClose }: MessagePanelProps) {
  useLocale();
  if (message === null) {
    if (loading) {
      return (
        <div className="message-panel message-panel--state" aria-busy="true">
          <Spinner size="md" />
        </div>
      );
    }
    return (
      <div className="message-panel message-panel--state">
        <Icon name="envelope-open" className="message-panel__state-icon" />
        <p className="message-panel__state-title">{translate('No message selected')}</p>
        <p className="message-panel__state-text">{translate('Choose a message from the list to read it.')}</p>
      </div>
    );
  }
  if ('error' in message && message.error === true) {
    return (
      <div className="message-panel message-panel--state" role="alert">
        <Icon name="exclamation-triangle" className="message-panel__state-icon" />
        <p className="message-panel__state-title">{translate('This message could not be loaded.')}</p>
        <p className="message-panel__state-text">{translate('Check your connection and open it again.')}</p>
      </div>
    );
  }
  const mail = message as Message;
  const to = (mail.to ?? []).map((entry) => entry.name || entry.address).join(', ');
  return (
    <article className="message-panel" aria-busy={loading ? 'true' : undefined}>
      <header className="message-panel__head">
        <button type="button" className="btn btn--ghost btn--sm message-panel__close" onClick={onClose}>
          <Icon name="x-mark" />
          <span className="sr-only">{translate('Close message')}</span>
        </button>
        <h1 className="message-panel__subject">{mail.subject || 'Untitled'}</h1>
        <dl className="message-panel__meta">
          <dt>{translate('From')}</dt>
          <dd>{sender(mail)}</dd>
          {to ? (
            <>
              <dt>{translate('To')}</dt>
              <dd>{to}</dd>
            </>
          ) : null}
          <dt>{translate('Date')}</dt>
          <dd>
            <time dateTime={mail.date}>{fullDate(mail.date)}</time>
          </dd>
        </dl>
      </header>
      <div className="message-panel__body">{plainTextOf(mail)}</div>
    </article>
  );
}

export function UnavailablePanel({ title, onClose }: { title: string; onClose: () => void }) {
  useLocale();
  return (
    <div className="message-panel message-panel--state">
      <Icon name="wrench-screwdriver" className="message-panel__state-icon" />
      <p className="message-panel__state-title">{title}</p>
      <p className="message-panel__state-text">
        {translate('This part of the app is not available in this version yet.')}
      </p>
      <button type="button" className="btn btn--secondary btn--sm" onClick={onClose}>
        {translate('Back to mail')}
      </button>
    </div>
  );
}
