// A change the service accepted with a caveat: shown beside the card's actions like a note.
import type { ReactNode } from 'react';

export function WarningNote({ children }: { children?: ReactNode }) {
  return (
    <p className="set-note set-note--warning" role="status">
      {children}
    </p>
  );
}
