// A reading pane with no message in it: an icon, a title and a line of text.
import { translate } from '../core/locale';
import { Icon } from '../ui/Icon';

export function ReadingState({ icon, title, text }: { icon: string; title: string; text: string }) {
  return (
    <div className="reading-state">
      <span className="reading-state__tile" aria-hidden="true">
        <Icon name={icon} className="reading-state__icon" />
      </span>
      <p className="reading-state__title">{title}</p>
      <p className="reading-state__text">{text}</p>
    </div>
  );
}

// No message chosen yet.
export function EmptyReadingPane() {
  return (
    <div className="reading-pane reading-pane--state">
      <ReadingState
        icon="envelope"
        title={translate('Select an email')}
        text={translate('Choose a message from the list to read it here.')}
      />
    </div>
  );
}
