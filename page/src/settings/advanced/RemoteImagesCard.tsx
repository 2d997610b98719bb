// The Advanced settings' card for remote images: the switch that loads them in every message, and
// the senders of this mailbox whose images always show, each of which can be taken off the list.
import { translate } from '../../core/locale';
import {
  forgetTrustedSender,
  loadRemoteImages,
  setLoadRemoteImages,
  trustedSenders,
  useRemoteContentChoices,
} from '../../reading/remoteContent';
import { IconButton, SettingsCard, SettingsRow, SettingsRows, SettingsSwitch } from '../../ui/blocks';

export function RemoteImagesCard() {
  useRemoteContentChoices();
  const senders = trustedSenders();
  return (
    <SettingsCard
      title={translate('Remote images')}
      description={translate(
        "Images that load from the sender's servers tell the sender when and where you read a message. Until you allow them, they stay out.",
      )}
    >
      <SettingsSwitch
        checked={loadRemoteImages()}
        onChange={setLoadRemoteImages}
        title={translate('Load remote images')}
        description={translate(
          'Show remote images in every message without asking. Sender pictures follow this choice.',
        )}
      />
      <div className="remote-senders">
        <h3 className="remote-senders__title">{translate('Always show images from')}</h3>
        {senders.length === 0 ? (
          <p className="remote-senders__empty">
            {translate('No senders yet. Choose “Always show images from…” above a message to add one.')}
          </p>
        ) : (
          <SettingsRows>
            {senders.map((sender) => (
              <SettingsRow
                key={sender}
                title={sender}
                actions={
                  <IconButton
                    icon="x-mark"
                    danger
                    label={translate('Stop showing images from {sender}', { sender })}
                    onClick={() => forgetTrustedSender(sender)}
                  />
                }
              />
            ))}
          </SettingsRows>
        )}
      </div>
    </SettingsCard>
  );
}
