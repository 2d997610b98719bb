// The About dialog: the program's icon, logotype, version and tagline, and the way to the
// website. Opened from the application menu, the window's own menu, the help center or the mail
// view; it never shows or focuses the window by itself.
import { useRef } from 'react';
import { createPortal } from 'react-dom';
import { BrandLogotype } from '../core/BrandLogotype';
import { appName, siteBaseUrl } from '../core/config';
import { translate, useLocale } from '../core/locale';
import { useModalFocus } from '../ui/focus';
import { PAGE_VERSION } from '../updates/updater';

export const ABOUT_TITLE_ID = 'about-dialog-title';

export interface AboutDialogProps {
  open: boolean;
  onClose: () => void;
  version?: string;
  onOpenLink?: (url: string) => void;
}

function openInNewContext(url: string): void {
  window.open(url, '_blank', 'noopener,noreferrer');
}

export function AboutDialog({ open, onClose, version = PAGE_VERSION, onOpenLink }: AboutDialogProps) {
  useLocale();
  const closeRef = useRef<HTMLButtonElement>(null);
  const dialogRef = useRef<HTMLDivElement>(null);

  useModalFocus(dialogRef, open, { initial: closeRef, onEscape: onClose });

  if (!open) return null;

  const site = siteBaseUrl();
  const follow = () => (onOpenLink ?? openInNewContext)(site);

  return createPortal(
    <div className="about-modal" role="dialog" aria-modal="true" aria-labelledby={ABOUT_TITLE_ID} ref={dialogRef}>
      <div className="modal-backdrop" data-testid="about-backdrop" onClick={onClose} />
      <div className="about-dialog">
        <button
          type="button"
          ref={closeRef}
          className="about-dialog__close"
          aria-label={translate('Close')}
          title={translate('Close')}
          onClick={onClose}
        >
          <svg width="12" height="12" viewBox="0 0 12 12" fill="none" aria-hidden="true">
            <path d="M1 1l10 10M11 1L1 11" stroke="currentColor" strokeWidth="1.5" strokeLinecap="round" />
          </svg>
        </button>
        <img className="about-dialog__icon" src="/img/app-icon.png" width={72} height={72} alt="" draggable={false} />
        <BrandLogotype className="about-dialog__logotype" />
        <h2 id={ABOUT_TITLE_ID} className="sr-only">
          {appName()}
        </h2>
        <span className="about-dialog__version">{translate('Version {version}', { version })}</span>
        <p className="about-dialog__tagline">
          {translate('Company mailboxes on your domain — elegant, reliable, yours.')}
        </p>
        <div className="about-dialog__links">
          <button type="button" className="about-dialog__link" onClick={follow}>
            {translate('Website')}
          </button>
          <span className="about-dialog__dot" aria-hidden="true">
            ·
          </span>
          <button type="button" className="about-dialog__link" onClick={follow}>
            {translate('Support')}
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
