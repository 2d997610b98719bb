// The texts of the questions asked before destructive and spam actions.
import { tk, translate } from '../core/locale';
import type { ConfirmationRequest } from './store';

export interface ConfirmationTexts {
  title: string;
  message: string;
  confirmLabel: string;
  variant: 'danger' | 'primary';
}

const TABLE: Readonly<
  Record<
    ConfirmationRequest['kind'],
    { title: string; message: string; confirm: string; variant: 'danger' | 'primary' }
  >
> = {
  delete: {
    title: tk('Delete permanently?'),
    message: tk('This removes the message from the server. It will not go to Trash.'),
    confirm: tk('Delete'),
    variant: 'danger',
  },
  spam: {
    title: tk('Report as spam?'),
    message: tk('This message will move to Junk and help filter similar mail.'),
    confirm: tk('Report spam'),
    variant: 'danger',
  },
  unjunk: {
    title: tk('Not spam?'),
    message: tk('This message will move back to your Inbox.'),
    confirm: tk('Not spam'),
    variant: 'primary',
  },
  'bulk-spam': {
    title: tk('Report as spam?'),
    message: tk('Move {n} selected messages to Junk?'),
    confirm: tk('Report spam'),
    variant: 'danger',
  },
  'bulk-trash': {
    title: tk('Move to Trash?'),
    message: tk('Move {n} selected messages to Trash?'),
    confirm: tk('Trash'),
    variant: 'danger',
  },
  'bulk-delete': {
    title: tk('Delete permanently?'),
    message: tk('This removes {n} messages from the server. They will not go to Trash.'),
    confirm: tk('Delete'),
    variant: 'danger',
  },
};

export function confirmationTexts(kind: ConfirmationRequest['kind'], selected: number): ConfirmationTexts {
  const entry = TABLE[kind];
  return {
    title: translate(entry.title),
    message: translate(entry.message, { n: selected }),
    confirmLabel: translate(entry.confirm),
    variant: entry.variant,
  };
}
