// One server of the settings another mail app needs (incoming IMAP or outgoing SMTP): the rows
// with their values and a copy button beside each one but the password, which we never know.
import { translate, useLocale } from '../core/locale';
import { Icon } from '../ui/Icon';
import { FULL_EMAIL_ADDRESS, PASSWORD_LABEL, USERNAME_LABEL, type ConnectionGroup } from './helpTopics';

// The copied marker's key: the group key, a hyphen and the row's English label.
export function copyKey(group: ConnectionGroup['key'], label: string): string {
  return `${group}-${label}`;
}

export interface CopyButtonProps {
  value: string;
  copied: boolean;
  onCopy: () => void;
}

export function CopyButton({ value, copied, onCopy }: CopyButtonProps) {
  useLocale();
  return (
    <button
      type="button"
      className={copied ? 'copy-button is-copied' : 'copy-button'}
      aria-label={translate('Copy {value}', { value })}
      onClick={onCopy}
    >
      <Icon name={copied ? 'check' : 'document'} />
      <span aria-live="polite">{copied ? translate('Copied') : translate('Copy')}</span>
    </button>
  );
}

export interface ConnectionCardProps {
  group: ConnectionGroup;
  // The signed-in address, when known, is the user name to type.
  email: string | null;
  copiedKey: string;
  onCopy: (key: string, value: string) => void;
}

export function ConnectionCard({ group, email, copiedKey, onCopy }: ConnectionCardProps) {
  useLocale();
  return (
    <section className="connection-card" aria-label={translate(group.name)}>
      <header className="connection-card__head">
        <span className="connection-card__icon">
          <Icon name={group.key === 'imap' ? 'arrow-down-tray' : 'paper-airplane'} />
        </span>
        <span className="connection-card__name">{translate(group.name)}</span>
        <span className="connection-card__protocol">{group.key.toUpperCase()}</span>
      </header>
      <dl className="connection-card__rows">
        {group.rows.map((row) => {
          const password = row.label === PASSWORD_LABEL;
          let value: string;
          if (row.label === USERNAME_LABEL) value = email || translate(FULL_EMAIL_ADDRESS);
          else if (row.literal) value = row.value;
          else value = translate(row.value);
          const key = copyKey(group.key, row.label);
          return (
            <div className="connection-card__row" key={row.label}>
              <dt className="connection-card__label">{translate(row.label)}</dt>
              <dd className={password ? 'connection-card__value is-muted' : 'connection-card__value'}>
                <span className="connection-card__text">{value}</span>
                {password ? null : (
                  <CopyButton value={value} copied={copiedKey === key} onCopy={() => onCopy(key, value)} />
                )}
              </dd>
            </div>
          );
        })}
      </dl>
    </section>
  );
}
