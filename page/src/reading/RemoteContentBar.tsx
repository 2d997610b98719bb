// The quiet bar above a message whose remote images were held back: how many, and the reader's
// two ways to let them load.
import { translate } from '../core/locale';
import { Icon } from '../ui/Icon';

export interface RemoteContentBarProps {
  count: number;
  /** The sender's address; without one, only this message can be allowed. */
  sender: string;
  onShow: () => void;
  onAlwaysShow: () => void;
}

export function heldBackText(count: number): string {
  return count === 1
    ? translate('{count} remote image was held back to protect your privacy.', { count })
    : translate('{count} remote images were held back to protect your privacy.', { count });
}

export function RemoteContentBar({ count, sender, onShow, onAlwaysShow }: RemoteContentBarProps) {
  return (
    <div className="remote-bar" role="status">
      <Icon name="photo" className="remote-bar__icon" />
      <p className="remote-bar__text">{heldBackText(count)}</p>
      <div className="remote-bar__actions">
        <button type="button" className="btn btn--sm btn--secondary" onClick={onShow}>
          {translate('Show images')}
        </button>
        {sender !== '' ? (
          <button type="button" className="btn btn--sm btn--ghost remote-bar__always" onClick={onAlwaysShow}>
            {translate('Always show images from {sender}', { sender })}
          </button>
        ) : null}
      </div>
    </div>
  );
}
