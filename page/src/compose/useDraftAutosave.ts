// Drafts on the service: saved by hand, and every period (30 seconds) when something changed and
// the content differs from the copy the service holds. Saves run one after another, so the first
// one's id is known before the next is sent, and sending waits for the one on its way. A save
// against a draft the service no longer has starts a new draft.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import type { DraftSaveResponse } from '../../../types/dedi';
import type { DraftInput } from '../api/api';
import { describeError } from '../api/errors';
import { refusalStatus } from '../api/request';
import { tk, translate } from '../core/locale';
import { cleanOutgoingHtml } from './composeRules';
import { yieldOnce } from './yieldOnce';

export const AUTOSAVE_MS = 30_000;

const SAVE_FAILED = tk('The draft could not be saved: {reason}');

export function positiveId(value: unknown): number | null {
  const n = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
  return typeof n === 'number' && Number.isInteger(n) && n > 0 ? n : null;
}

export interface DraftSaver {
  saveDraft(draft: DraftInput): Promise<DraftSaveResponse | null>;
  log(text: string, error?: unknown): void;
}

export interface DraftFields {
  to: string;
  cc: string;
  bcc: string;
  subject: string;
}

export interface DraftAutosaveOptions {
  services: DraftSaver;
  /** The fields as shown; a change of any of them starts the period again. */
  fields: DraftFields;
  body: { html(): string; text(): string };
  /** The draft this message is, or null before its first save. */
  initialDraftId: number | null;
  /** The body opened is the service's own copy of the draft: no save until something changes. */
  openedSaved: boolean;
  /** The pane is closed (sent or discarded): nothing more is saved or shown. */
  closed: RefObject<boolean>;
  /** The message is being sent: no save starts. */
  sending: RefObject<boolean>;
  /** A save succeeded and nothing changed while it ran. */
  onSaved(): void;
  autosaveMs?: number;
}

export interface DraftAutosave {
  draftId: number | null;
  /** The draft id as it is now, also between renders. */
  currentDraftId(): number | null;
  /** A save by hand is on its way. */
  saving: boolean;
  /** A save that failed, told once until a save succeeds. */
  saveError: string | null;
  /** The user changed something. */
  changed(): void;
  saveByHand(): Promise<void>;
  /** Resolves when every save asked for so far has finished. */
  settled(): Promise<void>;
}

export function useDraftAutosave({
  services,
  fields,
  body,
  initialDraftId,
  openedSaved,
  closed,
  sending,
  onSaved,
  autosaveMs = AUTOSAVE_MS,
}: DraftAutosaveOptions): DraftAutosave {
  const [draftId, setDraftId] = useState<number | null>(initialDraftId);
  const [saving, setSaving] = useState(false);
  const [saveError, setSaveError] = useState<string | null>(null);
  const draftIdRef = useRef(draftId);
  const savingRef = useRef(false);
  const saveQueue = useRef<Promise<void>>(Promise.resolve());
  // Counts the user's changes: a periodic save goes only after one, and a save reports itself
  // clean (onSaved) only when none came while it ran.
  const edits = useRef(0);
  // What the service holds of this message (none before the first save): a periodic save goes
  // only when the content differs from it.
  const lastSaved = useRef<string | null>(null);
  const autosaveFailing = useRef(false);
  const latest = useRef({ fields, body, services, onSaved });
  latest.current = { fields, body, services, onSaved };

  // What a save would send, as one text to compare with the last saved copy.
  const fingerprint = useCallback(() => {
    const { to, cc, bcc, subject } = latest.current.fields;
    const html = cleanOutgoingHtml(latest.current.body.html());
    return JSON.stringify([to, cc, bcc, subject, html]);
  }, []);

  // A draft as the service keeps it needs no save until it is changed. This runs after the
  // editor has written the body, since it is declared after it.
  useLayoutEffect(() => {
    if (openedSaved && draftIdRef.current !== null) lastSaved.current = fingerprint();
  }, [openedSaved, fingerprint]);

  useEffect(() => {
    draftIdRef.current = draftId;
  }, [draftId]);

  const saveDraft = useCallback(
    (manual: boolean): Promise<void> => {
      const run = async () => {
        if (closed.current || sending.current) return;
        if (!manual && (edits.current === 0 || fingerprint() === lastSaved.current)) return;
        const { fields: shown, body: editor, services: saver } = latest.current;
        const editsBefore = edits.current;
        const content = fingerprint();
        const attempt = (id: number | null) =>
          saver.saveDraft({
            id,
            to: shown.to,
            cc: shown.cc,
            bcc: shown.bcc,
            subject: shown.subject,
            htmlBody: cleanOutgoingHtml(editor.html()),
            body: editor.text(),
            syncImap: manual,
          });
        try {
          let answer: DraftSaveResponse | null;
          try {
            answer = await attempt(draftIdRef.current);
          } catch (failure) {
            if (draftIdRef.current === null || refusalStatus(failure) !== 404) throw failure;
            saver.log('The draft no longer exists on the service; saving a new one', failure);
            draftIdRef.current = null;
            if (!closed.current) setDraftId(null);
            answer = await attempt(null);
          }
          const id = positiveId(answer?.id);
          if (id !== null && draftIdRef.current === null) {
            draftIdRef.current = id;
            if (!closed.current) setDraftId(id);
          }
          lastSaved.current = content;
          autosaveFailing.current = false;
          if (!closed.current) setSaveError(null);
          if (edits.current === editsBefore) latest.current.onSaved();
        } catch (failure) {
          if (manual) saver.log('Save draft failed', failure);
          else if (!autosaveFailing.current) saver.log('Automatic draft save failed', failure);
          if (!manual) autosaveFailing.current = true;
          if (closed.current) return;
          const reason = describeError(failure, translate('Something went wrong'));
          setSaveError((shown) => shown ?? translate(SAVE_FAILED, { reason }));
        }
      };
      const next = saveQueue.current.then(run);
      saveQueue.current = next;
      return next;
    },
    [closed, sending, fingerprint],
  );

  const saveByHand = async () => {
    if (savingRef.current || sending.current) return;
    savingRef.current = true;
    setSaving(true);
    await yieldOnce();
    await saveDraft(true);
    savingRef.current = false;
    if (!closed.current) setSaving(false);
  };

  // Every period, silently; the period starts again when the recipients, the subject or the
  // draft id change (typing in the body does not hold it off).
  const { to, cc, bcc, subject } = fields;
  useEffect(() => {
    const timer = setInterval(() => void saveDraft(false), autosaveMs);
    return () => clearInterval(timer);
  }, [to, cc, bcc, subject, draftId, autosaveMs, saveDraft]);

  return {
    draftId,
    currentDraftId: () => draftIdRef.current,
    saving,
    saveError,
    changed: () => {
      edits.current += 1;
    },
    saveByHand,
    settled: () => saveQueue.current,
  };
}
