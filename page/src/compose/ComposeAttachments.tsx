// The files going with the message: a card per file with its size and a remove button, and the
// "Attach files" button over a hidden file input. The input is emptied after each choice so that
// choosing the same file again adds it again.
import { useRef } from 'react';
import { maxTotalAttachmentBytes } from '../core/config';
import { translate } from '../core/locale';
import { formatAttachmentSize } from '../reading/links';
import { Icon } from '../ui/Icon';
import { attachmentRoom } from './attachmentLimits';

export interface ComposeAttachmentsProps {
  files: readonly File[];
  onAdd: (files: File[]) => void;
  onRemove: (index: number) => void;
}

export function ComposeAttachmentList({ files, onRemove }: Pick<ComposeAttachmentsProps, 'files' | 'onRemove'>) {
  if (files.length === 0) return null;
  return (
    <ul className="compose-files" aria-label={translate('Attachments')}>
      {files.map((file, index) => (
        <li className="compose-file" key={index}>
          <Icon name="paper-clip" className="compose-file__icon" />
          <span className="compose-file__name" title={file.name}>
            {file.name}
          </span>
          <span className="compose-file__size">{formatAttachmentSize(file.size)}</span>
          <button
            type="button"
            className="compose-file__remove"
            aria-label={translate('Remove')}
            title={translate('Remove')}
            onClick={() => onRemove(index)}
          >
            <Icon name="x-mark" />
          </button>
        </li>
      ))}
    </ul>
  );
}

export function AttachFilesButton({ onAdd }: Pick<ComposeAttachmentsProps, 'onAdd'>) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <>
      <input
        ref={input}
        className="sr-only"
        type="file"
        multiple
        tabIndex={-1}
        aria-hidden="true"
        data-testid="compose-file-input"
        onChange={(event) => {
          const chosen = Array.from(event.target.files ?? []);
          event.target.value = '';
          if (chosen.length > 0) onAdd(chosen);
        }}
      />
      <button type="button" className="btn btn--secondary btn--md" onClick={() => input.current?.click()}>
        <Icon name="paper-clip" />
        {translate('Attach files')}
      </button>
    </>
  );
}

// How much more may be attached, shown once something is.
export function AttachmentRoom({ files }: { files: readonly File[] }) {
  if (files.length === 0) return null;
  return (
    <span className="compose-room" data-testid="compose-room">
      {translate('{room} of {limit} left for attachments', {
        room: formatAttachmentSize(attachmentRoom(files)),
        limit: formatAttachmentSize(maxTotalAttachmentBytes()),
      })}
    </span>
  );
}
