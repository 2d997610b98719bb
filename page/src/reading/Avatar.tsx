// A sender's avatar: the brand image, else the looked-up picture of the address (as far as the
// reader allows remote content), else the initial on the address's colour. An image that fails to
// load shows the initial until the sender changes.
import { useEffect, useState, useSyncExternalStore } from 'react';
import { useRemoteContentChoices } from './remoteContent';
import {
  avatarColorClass,
  avatarInitial,
  avatarLookupAllowed,
  cachedAvatar,
  lookedUpAvatar,
  senderBrandImage,
  subscribeAvatars,
} from './avatar';

export interface AvatarProps {
  // What the initial is taken from.
  name: string;
  address: string;
  // The name brand images are matched against when it differs from the shown one (a recipient's
  // full name while the row shows the short one).
  fullName?: string;
  size?: 'sm' | 'md';
  className?: string;
}

function useLookedUpAvatar(address: string, enabled: boolean): string | null {
  const cached = useSyncExternalStore(
    subscribeAvatars,
    () => (enabled ? cachedAvatar(address) : null),
    () => null,
  );
  useEffect(() => {
    if (enabled && cached === undefined) void lookedUpAvatar(address);
  }, [address, enabled, cached]);
  return cached ?? null;
}

export function Avatar({ name, address, fullName, size = 'md', className }: AvatarProps) {
  useRemoteContentChoices();
  const brand = senderBrandImage(fullName ?? name, address);
  const lookedUp = useLookedUpAvatar(address, brand === null && avatarLookupAllowed(address));
  const image = brand ?? lookedUp;
  // The failure belongs to one sender and image; any change of them tries the image again.
  const identity = `${name}\n${address}\n${image ?? ''}`;
  const [failedFor, setFailedFor] = useState<string | null>(null);
  const showImage = image !== null && failedFor !== identity;

  const classes = ['avatar', `avatar--${size}`];
  if (showImage) classes.push(brand ? 'avatar--brand' : 'avatar--img');
  else classes.push(`avatar--${avatarColorClass(address || name)}`);
  if (className) classes.push(className);

  return (
    <span className={classes.join(' ')} aria-hidden="true">
      {showImage ? (
        <img src={image} alt="" draggable={false} referrerPolicy="no-referrer" onError={() => setFailedFor(identity)} />
      ) : (
        avatarInitial(name, address)
      )}
    </span>
  );
}
