// The main panel's stand-in for the screens that are not part of this version yet (compose,
// settings, help): says so, and leads back to the mail.
import { translate, useLocale } from '../core/locale';
import { Icon } from '../ui/Icon';

export function UnavailablePanel({ title, onClose }: { title: string; onClose: () => void }) {
  useLocale();
  return (
    <div className="message-panel message-panel--state">
      <Icon name="wrench-screwdriver" className="message-panel__state-icon" />
      <h1 className="message-panel__state-title">{title}</h1>
      <p className="message-panel__state-text">
        {translate('This part of the app is not available in this version yet.')}
      </p>
      <button type="button" className="btn btn--secondary btn--sm" onClick={onClose}>
        {translate('Back to mail')}
      </button>
    </div>
  );
}
