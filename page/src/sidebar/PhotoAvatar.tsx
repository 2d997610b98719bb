// A mailbox owner's picture, or the initial when there is none or it does not load.
import { useState } from 'react';

export interface PhotoAvatarProps {
  photo: string | null | undefined;
  initial: string;
  className: string;
}

export function PhotoAvatar({ photo, initial, className }: PhotoAvatarProps) {
  // The failure belongs to one address: a new photo gets its own chance.
  const [failed, setFailed] = useState<string | null>(null);
  const src = typeof photo === 'string' ? photo.trim() : '';
  if (src && failed !== src) {
    return (
      <span className={`${className} has-photo`} aria-hidden="true">
        <img src={src} alt="" draggable={false} onError={() => setFailed(src)} />
      </span>
    );
  }
  // The initial is a picture of the name, drawn by the style sheet: the name itself is what the
  // control around it is called, and a stray letter in its text would not match that name.
  return <span className={className} aria-hidden="true" data-initial={initial} />;
}
