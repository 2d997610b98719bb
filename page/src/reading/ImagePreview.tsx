// The full-size view of an image attachment, over a backdrop. The backdrop, the close button and
// Escape close it; clicks on the image itself do not.
import { useEffect, useRef } from 'react';
import { createPortal } from 'react-dom';
import { translate } from '../core/locale';
import { Icon } from '../ui/Icon';

export interface ImagePreviewProps {
  src: string;
  alt: string;
  onClose: () => void;
}

export function ImagePreview({ src, alt, onClose }: ImagePreviewProps) {
  const closeRef = useRef<HTMLButtonElement>(null);
  const latest = useRef(onClose);
  latest.current = onClose;

  useEffect(() => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    closeRef.current?.focus();
    // Capture phase: Escape closes the preview, not the message behind it.
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopPropagation();
      latest.current();
    };
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      if (before && before.isConnected) before.focus();
    };
  }, []);

  return createPortal(
    <div className="img-preview" role="dialog" aria-modal="true" aria-label={alt} onClick={onClose}>
      <img
        className="img-preview__image"
        src={src}
        alt={alt}
        referrerPolicy="no-referrer"
        onClick={(event) => event.stopPropagation()}
      />
      <button
        type="button"
        ref={closeRef}
        className="img-preview__close"
        aria-label={translate('Close preview')}
        title={translate('Close preview')}
        onClick={(event) => {
          event.stopPropagation();
          onClose();
        }}
      >
        <Icon name="x-mark" />
      </button>
    </div>,
    document.body,
  );
}
