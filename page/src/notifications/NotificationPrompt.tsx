// The first-run question after the first sign-in: may the app notify about new mail? Answered
// once for good (onboarded); the settings card handles every later change. A system that has
// already refused is not asked: notifications are turned off quietly instead.
import { useEffect, useRef, useState } from 'react';
import { appName } from '../core/config';
import { tk, translate, useLocale } from '../core/locale';
import { useModalFocus } from '../ui/focus';
import { desktopPlatform } from '../watcher/platform';
import { askPermission, readPermission, showNativeNotification, type PermissionState } from './permission';
import { desktopNotificationsOn, isOnboarded, markOnboarded, setDesktopNotificationsOn } from '../watcher/preferences';

const FIRST_TEXT = {
  macos: tk(
    '{app} can notify you when new messages arrive in any signed-in mailbox while the app is open. Your Mac will ask for permission next.',
  ),
  windows: tk(
    '{app} can notify you when new messages arrive in any signed-in mailbox while the app is open. Windows will ask for permission next.',
  ),
  other: tk(
    '{app} can notify you when new messages arrive in any signed-in mailbox while the app is open. This computer will ask for permission next.',
  ),
} as const;

const WAITING = {
  macos: tk('Waiting for macOS…'),
  windows: tk('Waiting for Windows…'),
  other: tk('Waiting for the system…'),
} as const;

export const WELCOME_BODY = tk('Notifications are on. You’ll hear about new mail here.');

export function NotificationPrompt({ active }: { active: boolean }) {
  useLocale();
  const [open, setOpen] = useState(false);
  const [state, setState] = useState<PermissionState>('unknown');
  const [busy, setBusy] = useState(false);
  const activeRef = useRef(active);
  activeRef.current = active;
  const dialogRef = useRef<HTMLDivElement>(null);
  const allowRef = useRef<HTMLButtonElement>(null);
  useModalFocus(dialogRef, open, { initial: allowRef });

  useEffect(() => {
    if (!active) {
      setOpen(false);
      return;
    }
    if (!desktopNotificationsOn() || isOnboarded()) return;
    let current = true;
    void readPermission().then((permission) => {
      if (!current || !activeRef.current) return;
      if (permission === 'denied') {
        markOnboarded();
        setDesktopNotificationsOn(false);
        return;
      }
      setState(permission);
      setOpen(true);
    });
    return () => {
      current = false;
    };
  }, [active]);

  if (!open) return null;
  const platform = desktopPlatform();

  const allow = async () => {
    setBusy(true);
    const answer = await askPermission();
    markOnboarded();
    setBusy(false);
    setOpen(false);
    if (answer === 'granted') {
      setDesktopNotificationsOn(true);
      showNativeNotification(appName(), translate(WELCOME_BODY)).catch(() => {});
    } else {
      setDesktopNotificationsOn(false);
    }
  };

  const notNow = () => {
    if (busy) return;
    markOnboarded();
    setDesktopNotificationsOn(false);
    setOpen(false);
  };

  return (
    <div
      className="confirm-modal desktop-notify-prompt"
      role="dialog"
      aria-modal="true"
      aria-labelledby="desktop-notify-prompt-title"
      ref={dialogRef}
      onKeyDown={(event) => {
        // Escape answers "Not now", as a click beside the dialog does.
        if (event.key !== 'Escape') return;
        event.preventDefault();
        event.stopPropagation();
        notNow();
      }}
    >
      <div className="modal-backdrop" onClick={notNow} />
      <div className="confirm-dialog">
        <div className="confirm-dialog__body">
          <h2 className="confirm-dialog__title" id="desktop-notify-prompt-title">
            {translate('Allow notifications?')}
          </h2>
          <p className="confirm-dialog__text">{translate(FIRST_TEXT[platform])}</p>
          <p className="confirm-dialog__text">
            {state === 'unknown'
              ? translate('We’ll ask your system for permission.')
              : translate('You can change this later in Settings → Advanced.')}
          </p>
        </div>
        <div className="confirm-dialog__foot">
          <button type="button" className="btn btn--secondary btn--sm" disabled={busy} onClick={notNow}>
            {translate('Not now')}
          </button>
          <button
            type="button"
            ref={allowRef}
            className="btn btn--primary btn--sm"
            disabled={busy}
            onClick={() => void allow()}
          >
            {busy ? translate(WAITING[platform]) : translate('Allow notifications')}
          </button>
        </div>
      </div>
    </div>
  );
}
