// The pieces every settings tab is built from: cards, list rows, empty states, switches, icon
// buttons and notes. Tabs compose these so all ten look and behave alike.
import { useId, type ReactNode } from 'react';
import { Icon } from './Icon';

export interface SettingsCardProps {
  title: ReactNode;
  description?: ReactNode;
  /** The body has no padding, for lists whose rows reach the card's edges. */
  flush?: boolean;
  /** Left side of the foot: a hint or a note. */
  hint?: ReactNode;
  /** Right side of the foot: the card's buttons. */
  actions?: ReactNode;
  children?: ReactNode;
}

export function SettingsCard({ title, description, flush, hint, actions, children }: SettingsCardProps) {
  const titleId = useId();
  const hasFoot =
    (hint !== undefined && hint !== null && hint !== false) || (actions !== undefined && actions !== null);
  return (
    <section className="set-card card" aria-labelledby={titleId}>
      <header className="set-card__head">
        <h2 className="set-card__title" id={titleId}>
          {title}
        </h2>
        {description ? <p className="set-card__desc">{description}</p> : null}
      </header>
      {children !== undefined && children !== null ? (
        <div className={flush ? 'set-card__body set-card__body--flush' : 'set-card__body'}>{children}</div>
      ) : null}
      {hasFoot ? (
        <footer className="set-card__foot">
          <div className="set-card__hint">{hint}</div>
          {actions ? <div className="set-card__actions">{actions}</div> : null}
        </footer>
      ) : null}
    </section>
  );
}

export function SettingsRows({ children }: { children?: ReactNode }) {
  return <ul className="set-rows">{children}</ul>;
}

export interface SettingsRowProps {
  title: ReactNode;
  description?: ReactNode;
  /** Text shown as written, line breaks kept (a signature, a message body). */
  pre?: string;
  actions?: ReactNode;
}

export function SettingsRow({ title, description, pre, actions }: SettingsRowProps) {
  return (
    <li className="set-row">
      <div className="set-row__body">
        <div className="set-row__title">{title}</div>
        {description ? <div className="set-row__desc">{description}</div> : null}
        {pre ? <pre className="set-row__pre">{pre}</pre> : null}
      </div>
      {actions ? <div className="set-row__actions">{actions}</div> : null}
    </li>
  );
}

export function SettingsEmptyState({ icon, title, text }: { icon: string; title: ReactNode; text: ReactNode }) {
  return (
    <div className="set-empty">
      <span className="set-empty__badge">
        <Icon name={icon} />
      </span>
      <p className="set-empty__title">{title}</p>
      <p className="set-empty__text">{text}</p>
    </div>
  );
}

export interface SettingsSwitchProps {
  checked: boolean;
  onChange: (checked: boolean) => void;
  title: ReactNode;
  description?: ReactNode;
  disabled?: boolean;
}

export function SettingsSwitch({ checked, onChange, title, description, disabled }: SettingsSwitchProps) {
  const descId = useId();
  return (
    <label className={disabled ? 'switch is-disabled' : 'switch'}>
      <input
        type="checkbox"
        role="switch"
        className="switch__input"
        checked={checked}
        disabled={disabled}
        aria-describedby={description ? descId : undefined}
        onChange={(event) => onChange(event.currentTarget.checked)}
      />
      <span className="switch__track" aria-hidden="true">
        <span className="switch__thumb" />
      </span>
      <span className="switch__text">
        <span className="switch__title">{title}</span>
        {description ? (
          <span className="switch__desc" id={descId}>
            {description}
          </span>
        ) : null}
      </span>
    </label>
  );
}

export interface IconButtonProps {
  icon: string;
  /** Both the tooltip and the name assistive technology reads. */
  label: string;
  danger?: boolean;
  onClick: () => void;
  disabled?: boolean;
}

export function IconButton({ icon, label, danger, onClick, disabled }: IconButtonProps) {
  return (
    <button
      type="button"
      className={danger ? 'icon-btn icon-btn--danger' : 'icon-btn'}
      aria-label={label}
      data-tooltip={label}
      disabled={disabled}
      onClick={onClick}
    >
      <Icon name={icon} />
    </button>
  );
}

export function SettingsNote({ kind, children }: { kind: 'success' | 'error'; children?: ReactNode }) {
  return (
    <p className={`set-note set-note--${kind}`} role={kind === 'error' ? 'alert' : 'status'}>
      {children}
    </p>
  );
}
