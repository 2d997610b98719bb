// The message's attachments under the body: a title, "Download all" and a card per file. Image
// attachments show a thumbnail that opens the full-size preview.
import { useState } from 'react';
import type { Attachment } from '../../../types/dedi';
import { translate } from '../core/locale';
import { Icon } from '../ui/Icon';
import { fileNameParts } from './fileName';
import { ImagePreview } from './ImagePreview';
import { formatAttachmentSize } from './links';
import { attachmentAddress, attachmentsTitle } from './readingRules';

type AttachmentEntry = Pick<Attachment, 'partId' | 'filename' | 'size' | 'isImage'> & { url?: string | null };

export interface AttachmentsProps {
  attachments: readonly AttachmentEntry[];
  uid: number;
  folder: string;
}

// Clicks a download link for the file; the shell saves it into the download folder.
function download(href: string, filename: string): void {
  const link = document.createElement('a');
  link.href = href;
  link.download = filename;
  link.rel = 'noopener';
  link.style.display = 'none';
  document.body.appendChild(link);
  link.click();
  link.remove();
}

interface AttachmentCardProps {
  attachment: AttachmentEntry;
  href: string;
  onPreview: () => void;
}

export function AttachmentCard({ attachment, href, onPreview }: AttachmentCardProps) {
  const [thumbFailed, setThumbFailed] = useState(false);
  const name = attachment.filename || translate('Attachment');
  // The start of a long name gives way; its end and extension tell the files apart. The whole name
  // is in the tooltip.
  const { head, tail } = fileNameParts(name);
  return (
    <li className="attachment-card">
      {attachment.isImage ? (
        <button
          type="button"
          className="attachment-card__thumb"
          aria-label={translate('Preview {name}', { name })}
          onClick={onPreview}
        >
          {thumbFailed ? (
            <Icon name="photo" />
          ) : (
            <img src={href} alt="" loading="lazy" referrerPolicy="no-referrer" onError={() => setThumbFailed(true)} />
          )}
        </button>
      ) : (
        <span className="attachment-card__icon" aria-hidden="true">
          <Icon name="document" />
        </span>
      )}
      <div className="attachment-card__info">
        <span className="attachment-card__name" title={name}>
          {head ? <span className="attachment-card__name-head">{head}</span> : null}
          <span className="attachment-card__name-tail">{tail}</span>
        </span>
        <span className="attachment-card__size">{formatAttachmentSize(attachment.size)}</span>
      </div>
      <a
        className="attachment-card__download"
        href={href}
        download={name}
        aria-label={`${translate('Download')} ${name}`}
        data-tooltip={translate('Download')}
      >
        <Icon name="arrow-down-tray" />
      </a>
    </li>
  );
}

export function Attachments({ attachments, uid, folder }: AttachmentsProps) {
  const [preview, setPreview] = useState<{ src: string; alt: string } | null>(null);
  if (attachments.length === 0) return null;
  const entries = attachments.map((attachment) => ({ attachment, href: attachmentAddress(attachment, uid, folder) }));
  return (
    <section className="reading-attachments" aria-label={translate('Attachments')}>
      <header className="reading-attachments__head">
        <h2 className="reading-attachments__title">
          <Icon name="paper-clip" />
          {attachmentsTitle(attachments.length)}
        </h2>
        <button
          type="button"
          className="btn btn--sm btn--ghost reading-attachments__all"
          onClick={() => {
            for (const { attachment, href } of entries) download(href, attachment.filename);
          }}
        >
          <Icon name="arrow-down-tray" />
          {translate('Download all')}
        </button>
      </header>
      <ul className="reading-attachments__grid">
        {entries.map(({ attachment, href }) => (
          <AttachmentCard
            key={attachment.partId}
            attachment={attachment}
            href={href}
            onPreview={() => setPreview({ src: href, alt: attachment.filename })}
          />
        ))}
      </ul>
      {preview ? <ImagePreview src={preview.src} alt={preview.alt} onClose={() => setPreview(null)} /> : null}
    </section>
  );
}
