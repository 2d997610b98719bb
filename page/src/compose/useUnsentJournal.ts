// This message's entry of the unsent journal (unsent.ts): written while it holds a change that is
// not saved, sent or discarded, so that a crash or a quit does not lose it; cleared when the
// service has it or the message is sent or discarded. A restored message takes its entry back and
// is kept again at once (the outbox or the journal no longer holds it).
import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';
import { tk, translate } from '../core/locale';
import {
  clearUnsent,
  flushUnsent,
  newUnsentId,
  onUnsentProblem,
  saveUnsent,
  type UnsentMessage,
} from '../outbox/unsent';

const KEEP_FAILED = tk(
  'This message could not be kept on this computer while you write. Save it as a draft to keep it safe.',
);
const KEEP_CUT = tk(
  'This message is too long to be kept on this computer in full while you write. Save it as a draft to keep all of it.',
);

export interface UnsentJournalOptions {
  /** The account the entry is kept under; null keeps nothing. */
  account: string | null;
  /** The entry of a restored message, or null for a new entry. */
  restoredId: string | null;
  /** A new draft id is written into an entry that holds a change. */
  draftId: number | null;
  /** The pane is closed: nothing more is told on it. */
  closed: RefObject<boolean>;
  /** The message as it is now. */
  read(): Omit<UnsentMessage, 'id' | 'savedAt'>;
}

export interface UnsentJournal {
  entryId: string;
  /** Keeping the entry failed, or its body had to be cut: told once. */
  keepNote: string | null;
  /** The user changed something: the entry is written (throttled). */
  changed(): void;
  /** Saved, sent or discarded: the entry goes. */
  forget(): void;
  /** The entry as it would be written now. */
  snapshot(): UnsentMessage;
}

export function useUnsentJournal({ account, restoredId, draftId, closed, read }: UnsentJournalOptions): UnsentJournal {
  const [entryId] = useState(() => restoredId ?? newUnsentId());
  const [keepNote, setKeepNote] = useState<string | null>(null);
  // Bumped by each change, so that the entry is written after the render that shows it.
  const [revision, setRevision] = useState(0);
  const dirty = useRef(restoredId !== null);
  const reader = useRef(read);
  reader.current = read;

  const snapshot = useCallback(
    (): UnsentMessage => ({ ...reader.current(), id: entryId, savedAt: Date.now() }),
    [entryId],
  );

  useEffect(() => {
    if (!dirty.current || account === null) return;
    saveUnsent(account, entryId, snapshot());
  }, [revision, draftId, account, entryId, snapshot]);

  useEffect(
    () =>
      onUnsentProblem((problem) => {
        if (closed.current || problem.account !== account) return;
        if (problem.kind === 'cut' && problem.id !== entryId) return;
        setKeepNote((shown) => shown ?? translate(problem.kind === 'storage' ? KEEP_FAILED : KEEP_CUT));
      }),
    [closed, account, entryId],
  );

  // What the throttle still holds is written before the page goes away or the pane closes.
  useEffect(() => {
    const flush = () => flushUnsent();
    window.addEventListener('pagehide', flush);
    return () => {
      window.removeEventListener('pagehide', flush);
      flushUnsent();
    };
  }, []);

  return {
    entryId,
    keepNote,
    changed: () => {
      dirty.current = true;
      setRevision((n) => n + 1);
    },
    forget: () => {
      dirty.current = false;
      if (account !== null) clearUnsent(account, entryId);
    },
    snapshot,
  };
}
