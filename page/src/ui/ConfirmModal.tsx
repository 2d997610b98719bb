// The one confirmation dialog of the mail screens: a title, an optional message and two buttons.
// It is modal: the confirm button takes the focus when it opens (the cancel button, for a question
// where Enter must not say yes), Tab stays inside it, and Escape or a click beside it cancels —
// except while the confirmed action runs, when nothing may cancel it.
import { useId, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { translate, useLocale } from '../core/locale';
import { useModalFocus } from './focus';
import { Spinner } from './Icon';

export interface ConfirmModalProps {
  open: boolean;
  title: string;
  message?: string | null;
  confirmLabel?: string;
  cancelLabel?: string;
  variant?: 'danger' | 'primary';
  busy?: boolean;
  /** The button that has the focus when the dialog opens; Enter presses it. */
  initialFocus?: 'confirm' | 'cancel';
  /** More content under the message. */
  children?: ReactNode;
  onConfirm: () => void;
  onCancel: () => void;
}

export function ConfirmModal({
  open,
  title,
  message,
  confirmLabel,
  cancelLabel,
  variant = 'danger',
  busy = false,
  initialFocus = 'confirm',
  children,
  onConfirm,
  onCancel,
}: ConfirmModalProps) {
  useLocale();
  const titleId = useId();
  const messageId = useId();
  const confirmRef = useRef<HTMLButtonElement>(null);
  const cancelRef = useRef<HTMLButtonElement>(null);
  const dialogRef = useRef<HTMLDivElement>(null);

  useModalFocus(dialogRef, open, {
    initial: initialFocus === 'cancel' ? cancelRef : confirmRef,
    onEscape: () => {
      if (!busy) onCancel();
    },
  });

  if (!open) return null;

  const hasMessage = typeof message === 'string' && message !== '';

  return createPortal(
    <div
      className="confirm-modal"
      role="dialog"
      aria-modal="true"
      aria-labelledby={titleId}
      aria-describedby={hasMessage ? messageId : undefined}
      aria-busy={busy || undefined}
      ref={dialogRef}
    >
      <div
        className="confirm-modal__backdrop"
        data-testid="confirm-modal-backdrop"
        onClick={() => {
          if (!busy) onCancel();
        }}
      />
      <div className="confirm-modal__panel">
        <h2 className="confirm-modal__title" id={titleId}>
          {title}
        </h2>
        {hasMessage ? (
          <p className="confirm-modal__message" id={messageId}>
            {message}
          </p>
        ) : null}
        {children}
        <div className="confirm-modal__footer">
          <button
            type="button"
            ref={cancelRef}
            className="btn btn--md btn--secondary"
            disabled={busy}
            onClick={onCancel}
          >
            {cancelLabel ?? translate('Cancel')}
          </button>
          <button
            type="button"
            ref={confirmRef}
            className={`btn btn--md ${variant === 'danger' ? 'btn--danger' : 'btn--primary'} confirm-modal__confirm`}
            disabled={busy}
            onClick={() => {
              if (!busy) onConfirm();
            }}
          >
            {busy ? <Spinner size="sm" /> : null}
            {confirmLabel ?? translate('Confirm')}
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
