// The compose pane: recipients with suggestions, subject, a rich-text editor with its toolbar,
// signatures, templates and attachments; drafts saved by hand and every 30 seconds when something
// changed, and sending, which hands the message to the outbox. A draft opens from the service's
// copy. The rules (prefill, quotes, signatures, outgoing HTML, the send form) live in
// composeRules.ts; this component holds the pane's state and its timers.
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type DragEvent,
  type KeyboardEvent,
} from 'react';
import type { Draft, DraftSaveResponse, RecipientSuggestion, Signature, Template } from '../../../types/dedi';
import { tk, translate } from '../core/locale';
import { pageEvents } from '../core/pageEvents';
import { api, type DraftInput } from '../api/api';
import { activeAccountKey } from '../api/cache';
import { describeError } from '../api/errors';
import { refusalStatus } from '../api/request';
import { outbox } from '../outbox/outbox';
import type { OutgoingMessage } from '../outbox/types';
import { activeAccountId, listAccounts } from '../session/accounts';
import { Icon, Spinner } from '../ui/Icon';
import { AttachFilesButton, AttachmentRoom, ComposeAttachmentList } from './ComposeAttachments';
import { attachmentCheck, type Attachable } from './attachmentLimits';
import {
  applySignatureChoice,
  buildQuote,
  cleanOutgoingHtml,
  composeTitle,
  draftEditorContent,
  hasExternalRecipients,
  initialEditorContent,
  isUntouched,
  pickComposeSignature,
  prefillCompose,
  sendFields,
} from './composeRules';
import { EditorToolbar } from './EditorToolbar';
import { RecipientField } from './RecipientField';
import { SignaturePopover } from './SignaturePopover';
import { TemplatePopover } from './TemplatePopover';
import { restoredOf } from './restored';
import { clearUnsent, flushUnsent, newUnsentId, onUnsentProblem, saveUnsent, type UnsentMessage } from './unsent';
import './compose.css';

export const AUTOSAVE_MS = 30_000;

// What the pane asks of the mail service (the page's `api`), of the outbox, and where it logs.
export interface ComposeServices {
  getTemplates(): Promise<Template[] | null>;
  getSignatures(): Promise<Signature[] | null>;
  refreshSignatures(): Promise<Signature[]>;
  peekSignatures(): Signature[];
  getRecipientSuggestions(text: string): Promise<RecipientSuggestion[] | null>;
  useTemplate(id: number): Promise<unknown>;
  saveDraft(draft: DraftInput): Promise<DraftSaveResponse | null>;
  getDraft(id: number): Promise<Draft | null>;
  /** Keeps the message in the outbox, which sends it; resolves once it is kept. */
  enqueue(message: OutgoingMessage): Promise<void>;
  /** The signed-in mailbox the pane writes from (its account id). */
  accountId(): string | null;
  /** Every address of the user's own, left out of a reply to all. */
  ownAddresses(): string[];
  log(text: string, error?: unknown): void;
}

function describe(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export const browserComposeServices: ComposeServices = {
  getTemplates: () => api.getTemplates(),
  getSignatures: () => api.getSignatures(),
  refreshSignatures: () => api.refreshSignatures(),
  peekSignatures: () => api.peekSignatures(),
  getRecipientSuggestions: (text) => api.getRecipientSuggestions(text),
  useTemplate: (id) => api.useTemplate(id),
  saveDraft: (draft) => api.saveDraft(draft),
  getDraft: (id) => api.getDraft(id),
  enqueue: (message) => outbox.enqueue(message),
  accountId: () => activeAccountId(),
  ownAddresses: () => listAccounts().map((account) => account.email),
  log: (text, error) =>
    console.error(error === undefined ? `velmora: ${text}` : `velmora: ${text}: ${describe(error)}`),
};

export interface ComposeResult {
  removedDraftId?: number;
}

export interface ComposePaneProps {
  mode: string;
  prefill: unknown;
  folder: string;
  user: { email: string } | null;
  /** The message is in the outbox (sending is the outbox's from here on). */
  onDone: (result: ComposeResult) => void;
  onDiscard: () => void;
  /** Kept open but not shown (while Settings or Help is in front). */
  hidden?: boolean;
  services?: ComposeServices;
  autosaveMs?: number;
}

type Popover = 'signature' | 'templates' | null;

const ANSWER_MODES = new Set(['reply', 'reply_all', 'forward']);

const SAVE_FAILED = tk('The draft could not be saved: {reason}');
const KEEP_FAILED = tk(
  'This message could not be kept on this computer while you write. Save it as a draft to keep it safe.',
);
const KEEP_CUT = tk(
  'This message is too long to be kept on this computer in full while you write. Save it as a draft to keep all of it.',
);

function positiveId(value: unknown): number | null {
  const n = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
  return typeof n === 'number' && Number.isInteger(n) && n > 0 ? n : null;
}

function prefillId(prefill: unknown): number | null {
  return prefill !== null && typeof prefill === 'object' ? positiveId((prefill as Record<string, unknown>).id) : null;
}

// One turn of the event loop, so that a busy state paints before the request starts.
function yieldOnce(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

// What a reply or forward refers to, kept with the local copy so a restored one still answers it.
function originalOf(
  prefill: unknown,
): { uid: number | string | null; folder: string; messageId: string; subject: string } | null {
  if (prefill === null || typeof prefill !== 'object') return null;
  const p = prefill as Record<string, unknown>;
  const uid = typeof p.uid === 'number' || typeof p.uid === 'string' ? p.uid : null;
  const text = (value: unknown) => (typeof value === 'string' ? value : '');
  if (uid === null && text(p.messageId) === '') return null;
  return { uid, folder: text(p.folder), messageId: text(p.messageId), subject: text(p.subject) };
}

function plainTextOf(editor: HTMLElement | null): string {
  if (!editor) return '';
  // jsdom has no innerText; a browser's keeps the line breaks.
  return typeof editor.innerText === 'string' ? editor.innerText : (editor.textContent ?? '');
}

function caretAtStart(editor: HTMLElement): void {
  const selection = window.getSelection();
  if (!selection) return;
  const range = document.createRange();
  range.setStart(editor, 0);
  range.collapse(true);
  selection.removeAllRanges();
  selection.addRange(range);
}

function divParagraphs(): void {
  try {
    document.execCommand('defaultParagraphSeparator', false, 'div');
  } catch {
    // Not every document knows the command (tests); Enter then keeps the browser's default.
  }
}

function hasFiles(event: DragEvent): boolean {
  return Array.from(event.dataTransfer?.types ?? []).includes('Files');
}

// A draft opens from the service's copy: the list row may be older than what was saved last
// (another device, or an autosave after the list was loaded).
export function ComposePane(props: ComposePaneProps) {
  const services = props.services ?? browserComposeServices;
  const [needsLoad] = useState(
    () => props.mode === 'draft' && restoredOf(props.prefill) === null && prefillId(props.prefill) !== null,
  );
  const [loaded, setLoaded] = useState<{ prefill: unknown; gone: boolean } | null>(() =>
    needsLoad ? null : { prefill: props.prefill, gone: false },
  );

  useEffect(() => {
    if (!needsLoad) return;
    let live = true;
    const row = props.prefill as Record<string, unknown>;
    services.getDraft(prefillId(row)!).then(
      (draft) => {
        if (!live) return;
        const copy = draft !== null && typeof draft === 'object' ? { ...row, ...draft } : row;
        setLoaded({ prefill: copy, gone: false });
      },
      (failure: unknown) => {
        if (!live) return;
        // Gone from the service: what the row held becomes a new draft.
        const gone = refusalStatus(failure) === 404;
        services.log(gone ? 'The draft no longer exists on the service' : 'Failed to load draft', failure);
        setLoaded({ prefill: row, gone });
      },
    );
    return () => {
      live = false;
    };
    // Once per pane.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  if (loaded === null) {
    return (
      <section
        className="compose-pane compose-pane--loading"
        aria-label={composeTitle(props.mode)}
        aria-busy="true"
        hidden={props.hidden}
      >
        <Spinner size="md" />
      </section>
    );
  }
  return <ComposeEditorPane {...props} prefill={loaded.prefill} draftGone={loaded.gone} services={services} />;
}

function ComposeEditorPane({
  mode,
  prefill,
  folder,
  user,
  onDone,
  onDiscard,
  hidden,
  draftGone,
  services,
  autosaveMs = AUTOSAVE_MS,
}: ComposePaneProps & { services: ComposeServices; draftGone: boolean }) {
  const [restoredWith] = useState(() => restoredOf(prefill));
  const restored: UnsentMessage | null = restoredWith?.restoredUnsent ?? null;
  // A restored message answers the same original; its quote is already in its body.
  const [sendPrefill] = useState<unknown>(() => (restored ? (restored.original ?? {}) : prefill));
  const [initial] = useState(() =>
    restored
      ? { to: restored.to, cc: restored.cc, bcc: restored.bcc, subject: restored.subject }
      : prefillCompose(mode, prefill, services.ownAddresses()),
  );
  const [to, setTo] = useState(initial.to);
  const [cc, setCc] = useState(initial.cc);
  const [bcc, setBcc] = useState(initial.bcc);
  const [subject, setSubject] = useState(initial.subject);
  const [showCc, setShowCc] = useState(restoredWith?.showCc ?? initial.cc.trim() !== '');
  const [showBcc, setShowBcc] = useState(restoredWith?.showBcc ?? initial.bcc.trim() !== '');
  // The Cc and Bcc buttons go away when pressed: the field they open takes the focus, which would
  // otherwise have nowhere to be.
  const fieldToFocus = useRef('');
  const openField = (id: 'compose-cc' | 'compose-bcc') => {
    fieldToFocus.current = id;
    if (id === 'compose-cc') setShowCc(true);
    else setShowBcc(true);
  };
  useEffect(() => {
    const id = fieldToFocus.current;
    if (!id) return;
    fieldToFocus.current = '';
    document.getElementById(id)?.focus();
  }, [showCc, showBcc]);
  const [sending, setSending] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');
  // A save that failed, told once until a save succeeds; a local copy that could not be kept.
  const [saveError, setSaveError] = useState<string | null>(null);
  const [keepNote, setKeepNote] = useState<string | null>(null);
  const [draftId, setDraftId] = useState<number | null>(() =>
    restored ? restored.draftId : mode === 'draft' && !draftGone ? prefillId(prefill) : null,
  );
  const [templates, setTemplates] = useState<Template[]>([]);
  const [signatures, setSignatures] = useState<Signature[]>(() => services.peekSignatures());
  const [signatureGeneration, setSignatureGeneration] = useState(0);
  const [signatureChoice, setSignatureChoice] = useState<string | null>(restoredWith?.signatureChoice ?? null);
  const [files, setFiles] = useState<File[]>(() => [...(restoredWith?.files ?? [])]);
  const [popover, setPopover] = useState<Popover>(null);
  const [dragging, setDragging] = useState(false);
  const [empty, setEmpty] = useState(true);
  const [bodyEdits, setBodyEdits] = useState(0);

  const editorRef = useRef<HTMLDivElement>(null);
  const subjectRef = useRef<HTMLInputElement>(null);
  const rootRef = useRef<HTMLElement>(null);
  const baseline = useRef<string | null>(null);
  const savedRange = useRef<Range | null>(null);
  const draftIdRef = useRef(draftId);
  const sendingRef = useRef(false);
  const savingRef = useRef(false);
  const closed = useRef(false);
  const saveQueue = useRef<Promise<void>>(Promise.resolve());
  // Counts the user's changes: a save clears the local copy only when nothing changed while it
  // ran. The copy is written only while it holds a change that is not saved, sent or discarded.
  const edits = useRef(0);
  // A message taken back (from the outbox or the journal) is kept again at once: the outbox no
  // longer holds it.
  const unsentDirty = useRef(restored !== null);
  // What the service holds of this message (none before the first save): a periodic save goes
  // only when the content differs from it.
  const lastSaved = useRef<string | null>(null);
  const autosaveFailing = useRef(false);
  // This pane's own entry of the unsent journal; a restored message takes its entry back.
  const [entryId] = useState(() => restored?.id ?? newUnsentId());
  const [account] = useState(() => activeAccountKey());
  const [accountId] = useState(() => services.accountId());
  const [quote] = useState(() => (ANSWER_MODES.has(mode) && !restored ? buildQuote(mode, prefill) : ''));
  const rebuildable = mode !== 'draft' && restored === null;
  const isAnswer = ANSWER_MODES.has(mode);

  const latest = useRef({ to, cc, bcc, subject, files, signatureChoice, showCc, showBcc });
  latest.current = { to, cc, bcc, subject, files, signatureChoice, showCc, showBcc };

  const external = hasExternalRecipients({ to, cc, bcc }, user?.email);
  // The choice made in the popover wins; otherwise the cached default for these recipients.
  const signature = useMemo(
    () => (signatureChoice !== null ? signatureChoice : pickComposeSignature(external)),
    // The generation stands for the signature cache, which a refresh rewrites.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [signatureChoice, external, signatureGeneration],
  );

  const noteEmpty = useCallback(() => {
    const editor = editorRef.current;
    setEmpty(editor ? isUntouched(editor.innerHTML, null) : true);
  }, []);

  const writeEditor = useCallback(
    (html: string) => {
      const editor = editorRef.current;
      if (!editor) return;
      editor.innerHTML = html;
      baseline.current = editor.innerHTML;
      noteEmpty();
    },
    [noteEmpty],
  );

  // What a save would send, as one text to compare with the last saved copy.
  const fingerprint = useCallback(() => {
    const fields = latest.current;
    const html = cleanOutgoingHtml(editorRef.current?.innerHTML ?? '');
    return JSON.stringify([fields.to, fields.cc, fields.bcc, fields.subject, html]);
  }, []);

  // New messages, replies and forwards: the first content before the first paint, and later the
  // same content with another signature for as long as the user has not touched it.
  const writtenSignature = useRef<string | null | undefined>(undefined);
  useLayoutEffect(() => {
    if (!rebuildable) return;
    const editor = editorRef.current;
    if (!editor) return;
    if (writtenSignature.current === undefined) {
      writtenSignature.current = signature;
      writeEditor(initialEditorContent(mode, signature, quote));
      if (isAnswer) caretAtStart(editor);
      return;
    }
    if (writtenSignature.current === signature) return;
    writtenSignature.current = signature;
    if (!isUntouched(editor.innerHTML, baseline.current)) return;
    writeEditor(initialEditorContent(mode, signature, quote) || '<div><br></div>');
    if (isAnswer && document.activeElement === editor) caretAtStart(editor);
  }, [rebuildable, signature, mode, quote, isAnswer, writeEditor]);

  // A draft's content follows its record; a restored message gets back what it held. A draft as
  // the service keeps it needs no save until it is changed.
  useLayoutEffect(() => {
    if (rebuildable) return;
    writeEditor(draftEditorContent(restored ? { htmlBody: restored.html } : prefill));
    if (!restored && draftIdRef.current !== null) lastSaved.current = fingerprint();
  }, [rebuildable, restored, prefill, writeEditor, fingerprint]);

  // Opening: Enter makes a div per line, the subject has the focus, the lists load.
  useEffect(() => {
    divParagraphs();
    if (!hidden) subjectRef.current?.focus();
    let live = true;
    services.getTemplates().then(
      (list) => {
        if (live && Array.isArray(list)) setTemplates(list);
      },
      () => {},
    );
    const takeSignatures = (list: Signature[] | null) => {
      if (!live || !Array.isArray(list)) return;
      setSignatures(list);
      setSignatureGeneration((g) => g + 1);
    };
    services.getSignatures().then(takeSignatures, () => {});
    if (rebuildable) services.refreshSignatures().then(takeSignatures, () => {});
    return () => {
      live = false;
    };
    // Once per pane.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // The editor's last selection, for commands run from controls that take the focus.
  useEffect(() => {
    const onSelection = () => {
      const editor = editorRef.current;
      const selection = window.getSelection();
      if (!editor || !selection || selection.rangeCount === 0) return;
      if (editor.contains(selection.anchorNode)) savedRange.current = selection.getRangeAt(0).cloneRange();
    };
    document.addEventListener('selectionchange', onSelection);
    return () => document.removeEventListener('selectionchange', onSelection);
  }, []);

  useEffect(() => {
    draftIdRef.current = draftId;
  }, [draftId]);

  // --- the local copy of what is being written -------------------------------------------------

  const snapshot = useCallback(
    (): UnsentMessage => ({
      id: entryId,
      mode: (restored?.mode ?? mode) as UnsentMessage['mode'],
      to: latest.current.to,
      cc: latest.current.cc,
      bcc: latest.current.bcc,
      subject: latest.current.subject,
      html: editorRef.current?.innerHTML ?? '',
      attachmentNames: latest.current.files.map((file) => file.name),
      draftId: draftIdRef.current,
      ...(originalOf(sendPrefill) ? { original: originalOf(sendPrefill)! } : {}),
      savedAt: Date.now(),
    }),
    [entryId, mode, restored, sendPrefill],
  );

  useEffect(() => {
    if (!unsentDirty.current || account === null) return;
    saveUnsent(account, entryId, snapshot());
  }, [to, cc, bcc, subject, files, bodyEdits, draftId, account, entryId, snapshot]);

  // Keeping the local copy failed, or its body had to be cut: told once, on the pane.
  useEffect(
    () =>
      onUnsentProblem((problem) => {
        if (closed.current || problem.account !== account) return;
        if (problem.kind === 'cut' && problem.id !== entryId) return;
        setKeepNote((shown) => shown ?? translate(problem.kind === 'storage' ? KEEP_FAILED : KEEP_CUT));
      }),
    [account, entryId],
  );

  // What the throttle still holds is written before the page goes away or the pane closes.
  useEffect(() => {
    // Open again after a development build's trial unmount.
    closed.current = false;
    const flush = () => flushUnsent();
    window.addEventListener('pagehide', flush);
    return () => {
      window.removeEventListener('pagehide', flush);
      closed.current = true;
      flushUnsent();
    };
  }, []);

  const changed = () => {
    edits.current += 1;
    unsentDirty.current = true;
  };

  const forgetUnsent = () => {
    unsentDirty.current = false;
    if (account !== null) clearUnsent(account, entryId);
  };

  // --- saving -----------------------------------------------------------------------------------

  // Saves run one after another, so the first one's id is known before the next is sent. A
  // periodic save goes only after a change, and only when the content differs from the last
  // saved copy; a save against a draft the service no longer has starts a new draft.
  const saveDraft = useCallback(
    (manual: boolean): Promise<void> => {
      const run = async () => {
        if (closed.current || sendingRef.current) return;
        if (!manual && (edits.current === 0 || fingerprint() === lastSaved.current)) return;
        const editor = editorRef.current;
        const fields = latest.current;
        const editsBefore = edits.current;
        const content = fingerprint();
        const attempt = (id: number | null) =>
          services.saveDraft({
            id,
            to: fields.to,
            cc: fields.cc,
            bcc: fields.bcc,
            subject: fields.subject,
            htmlBody: cleanOutgoingHtml(editor?.innerHTML ?? ''),
            body: plainTextOf(editor),
            syncImap: manual,
          });
        try {
          let answer: DraftSaveResponse | null;
          try {
            answer = await attempt(draftIdRef.current);
          } catch (failure) {
            if (draftIdRef.current === null || refusalStatus(failure) !== 404) throw failure;
            services.log('The draft no longer exists on the service; saving a new one', failure);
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
          if (edits.current === editsBefore) forgetUnsent();
        } catch (failure) {
          if (manual) services.log('Save draft failed', failure);
          else if (!autosaveFailing.current) services.log('Automatic draft save failed', failure);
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
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [services, account, entryId, fingerprint],
  );

  const saveByHand = async () => {
    if (savingRef.current || sendingRef.current) return;
    savingRef.current = true;
    setSaving(true);
    await yieldOnce();
    await saveDraft(true);
    savingRef.current = false;
    if (!closed.current) setSaving(false);
  };

  // Every 30 seconds, silently; the period starts again when the recipients, the subject or the
  // draft id change (typing in the body does not hold it off).
  useEffect(() => {
    const timer = setInterval(() => void saveDraft(false), autosaveMs);
    return () => clearInterval(timer);
  }, [to, cc, bcc, subject, draftId, autosaveMs, saveDraft]);

  // --- sending ----------------------------------------------------------------------------------

  // The message goes to the outbox, which sends it from the pane's mailbox after the undo delay.
  // A save still on its way is waited for first, so the draft the outbox deletes after the send is
  // the one that was saved; nothing is saved after that.
  const send = async () => {
    if (sendingRef.current) return;
    if (latest.current.to.trim() === '') {
      setError(translate('Please specify at least one recipient.'));
      return;
    }
    setError('');
    sendingRef.current = true;
    setSending(true);
    await yieldOnce();
    try {
      await saveQueue.current;
      if (accountId === null) throw new Error(translate('Session expired. Please log in again.'));
      const editor = editorRef.current;
      const fields = latest.current;
      const restore = {
        unsent: snapshot(),
        signatureChoice: fields.signatureChoice,
        showCc: fields.showCc,
        showBcc: fields.showBcc,
      };
      await services.enqueue({
        accountId,
        fields: sendFields({
          to: fields.to,
          cc: fields.cc,
          bcc: fields.bcc,
          subject: fields.subject,
          body: plainTextOf(editor),
          editorHtml: editor?.innerHTML ?? '',
          mode,
          folder,
          prefill: sendPrefill,
        }),
        files: fields.files,
        draftId: draftIdRef.current,
        restore,
      });
      forgetUnsent();
      closed.current = true;
      onDone({});
    } catch (failure) {
      services.log('Send failed', failure);
      sendingRef.current = false;
      if (!closed.current) {
        setError(describeError(failure, translate('Failed to send message.')));
        setSending(false);
      }
    }
  };

  const cancel = () => {
    closed.current = true;
    forgetUnsent();
    onDiscard();
  };

  // --- attachments ------------------------------------------------------------------------------

  const addFiles = (chosen: Attachable[], refusedElsewhere: Attachable[] = []) => {
    const { accepted: taken, refusals } = attachmentCheck(latest.current.files, [...chosen, ...refusedElsewhere]);
    if (refusals.length > 0) setError(refusals.join(' '));
    if (taken.length > 0) {
      changed();
      const next = [...latest.current.files, ...taken];
      latest.current = { ...latest.current, files: next };
      setFiles(next);
    }
  };

  const removeFile = (index: number) => {
    changed();
    setFiles((list) => list.filter((_, i) => i !== index));
  };

  // Files the shell left out of a drop (too large to hand over) are told like any other refusal.
  useEffect(() => {
    const root = rootRef.current;
    if (!root) return;
    const onRefused = (event: Event) => {
      const detail = (event as CustomEvent<unknown>).detail;
      const list = detail !== null && typeof detail === 'object' ? (detail as { files?: unknown }).files : null;
      if (!Array.isArray(list)) return;
      const refused = list
        .filter((f): f is { name: string; size: number } => typeof f?.name === 'string' && typeof f?.size === 'number')
        .map((f) => ({ name: f.name, size: f.size }));
      if (refused.length > 0) addFiles([], refused);
    };
    root.addEventListener(pageEvents.dropRefused, onRefused);
    return () => root.removeEventListener(pageEvents.dropRefused, onRefused);
    // addFiles reads the latest state through refs.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // --- the editor -------------------------------------------------------------------------------

  const restoreSelection = () => {
    const editor = editorRef.current;
    if (!editor) return;
    editor.focus();
    const range = savedRange.current;
    const selection = window.getSelection();
    if (range && selection && editor.contains(range.startContainer)) {
      selection.removeAllRanges();
      selection.addRange(range);
    }
  };

  const runCommand = (command: string, value?: string) => {
    restoreSelection();
    document.execCommand(command, false, value);
  };

  const keepSelection = () => {
    const editor = editorRef.current;
    const selection = window.getSelection();
    if (editor && selection && selection.rangeCount > 0 && editor.contains(selection.anchorNode)) {
      savedRange.current = selection.getRangeAt(0).cloneRange();
    }
  };

  const onEditorKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (!(event.ctrlKey || event.metaKey) || event.altKey) return;
    if (event.key === 'Enter') {
      event.preventDefault();
      void send();
      return;
    }
    const command = { b: 'bold', i: 'italic', u: 'underline' }[event.key.toLowerCase()];
    if (command && !event.shiftKey) {
      event.preventDefault();
      document.execCommand(command);
    }
  };

  const chooseSignature = (text: string) => {
    setPopover(null);
    const editor = editorRef.current;
    // A draft or a restored message is never rebuilt: the choice goes into its body as it is.
    if (editor && (!rebuildable || !isUntouched(editor.innerHTML, baseline.current))) {
      applySignatureChoice(editor, text);
      changed();
      setBodyEdits((n) => n + 1);
      noteEmpty();
    }
    setSignatureChoice(text);
  };

  const chooseTemplate = (template: Template) => {
    setPopover(null);
    restoreSelection();
    document.execCommand('insertText', false, template.body);
    if (template.subject && latest.current.subject.trim() === '') {
      changed();
      setSubject(template.subject);
    }
    setTemplates((list) => list.map((t) => (t.id === template.id ? { ...t, usageCount: t.usageCount + 1 } : t)));
    services.useTemplate(template.id).catch(() => {});
  };

  // --- dropping files ---------------------------------------------------------------------------

  const onDragOver = (event: DragEvent) => {
    if (!hasFiles(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
    if (!dragging) setDragging(true);
  };

  const onDragLeave = (event: DragEvent) => {
    const next = event.relatedTarget as Node | null;
    if (next && rootRef.current?.contains(next)) return;
    setDragging(false);
  };

  const onDrop = (event: DragEvent) => {
    if (!hasFiles(event)) return;
    event.preventDefault();
    setDragging(false);
    const dropped = Array.from(event.dataTransfer.files ?? []);
    if (dropped.length > 0) addFiles(dropped);
  };

  const saveLabel = saving ? translate('Saving…') : translate('Save draft');
  const sendLabel = translate('Send (Ctrl+Enter)');

  return (
    <section
      ref={rootRef}
      className={dragging ? 'compose-pane is-drop-target' : 'compose-pane'}
      aria-label={composeTitle(mode)}
      hidden={hidden}
      onDragEnter={onDragOver}
      onDragOver={onDragOver}
      onDragLeave={onDragLeave}
      onDrop={onDrop}
    >
      <header className="compose-header">
        <h2 className="compose-header__title">{composeTitle(mode)}</h2>
        <div className="compose-header__actions">
          <button
            type="button"
            className="toolbar-btn compose-save"
            aria-label={saveLabel}
            data-tooltip={saveLabel}
            disabled={saving || sending}
            onClick={() => void saveByHand()}
          >
            {saving ? <Spinner /> : <Icon name="document-check" />}
          </button>
          <div className="compose-header__anchor">
            <button
              type="button"
              className={popover === 'signature' ? 'toolbar-btn is-active' : 'toolbar-btn'}
              aria-label={translate('Signature')}
              data-tooltip={translate('Signature')}
              aria-haspopup="menu"
              aria-expanded={popover === 'signature'}
              onMouseDown={(event) => event.preventDefault()}
              onClick={() => setPopover((p) => (p === 'signature' ? null : 'signature'))}
            >
              <Icon name="pencil" />
            </button>
            {popover === 'signature' ? (
              <SignaturePopover
                signatures={signatures}
                external={external}
                onChoose={chooseSignature}
                onClose={() => setPopover(null)}
              />
            ) : null}
          </div>
          <div className="compose-header__anchor">
            <button
              type="button"
              className={popover === 'templates' ? 'toolbar-btn is-active' : 'toolbar-btn'}
              aria-label={translate('Templates')}
              data-tooltip={translate('Templates')}
              aria-haspopup="menu"
              aria-expanded={popover === 'templates'}
              onMouseDown={(event) => event.preventDefault()}
              onClick={() => setPopover((p) => (p === 'templates' ? null : 'templates'))}
            >
              <Icon name="document-text" />
            </button>
            {popover === 'templates' ? (
              <TemplatePopover templates={templates} onChoose={chooseTemplate} onClose={() => setPopover(null)} />
            ) : null}
          </div>
          <button
            type="button"
            className="btn btn--primary btn--md compose-send"
            data-tooltip={sendLabel}
            aria-label={sending ? translate('Sending…') : translate('Send')}
            disabled={sending}
            onClick={() => void send()}
          >
            {sending ? <Spinner /> : <Icon name="paper-airplane" />}
            <span>{sending ? translate('Sending…') : translate('Send')}</span>
          </button>
        </div>
      </header>

      {error ? (
        <div className="compose-error" role="alert">
          <Icon name="exclamation-triangle" />
          <span>{error}</span>
        </div>
      ) : null}

      {saveError ? (
        <div className="compose-note compose-note--warning" role="status">
          <Icon name="exclamation-triangle" />
          <span>{saveError}</span>
        </div>
      ) : null}

      {keepNote ? (
        <div className="compose-note compose-note--warning" role="status">
          <Icon name="exclamation-triangle" />
          <span>{keepNote}</span>
        </div>
      ) : null}

      {restored && restored.attachmentNames.length > 0 && files.length === 0 && !restoredWith?.files ? (
        <div className="compose-note">
          <Icon name="paper-clip" />
          <span>
            {translate('Attachments are not kept while you write; attach them again: {names}', {
              names: restored.attachmentNames.join(', '),
            })}
          </span>
        </div>
      ) : null}

      <div className="compose-fields">
        <RecipientField
          id="compose-to"
          label={translate('To')}
          placeholder={translate('Recipients')}
          value={to}
          suggest={(token) => services.getRecipientSuggestions(token)}
          onChange={(text) => {
            changed();
            setTo(text);
            setError('');
          }}
          trailing={
            !showCc || !showBcc ? (
              <div className="compose-row__toggles">
                {!showCc ? (
                  <button type="button" className="compose-row__toggle" onClick={() => openField('compose-cc')}>
                    Cc
                  </button>
                ) : null}
                {!showBcc ? (
                  <button type="button" className="compose-row__toggle" onClick={() => openField('compose-bcc')}>
                    Bcc
                  </button>
                ) : null}
              </div>
            ) : null
          }
        />
        {showCc ? (
          <RecipientField
            id="compose-cc"
            label={translate('Cc')}
            placeholder={translate('Carbon copy')}
            value={cc}
            suggest={(token) => services.getRecipientSuggestions(token)}
            onChange={(text) => {
              changed();
              setCc(text);
            }}
          />
        ) : null}
        {showBcc ? (
          <RecipientField
            id="compose-bcc"
            label={translate('Bcc')}
            placeholder={translate('Blind carbon copy')}
            value={bcc}
            suggest={(token) => services.getRecipientSuggestions(token)}
            onChange={(text) => {
              changed();
              setBcc(text);
            }}
          />
        ) : null}
        <div className="compose-row">
          <label className="compose-row__label" htmlFor="compose-subject">
            {translate('Subject')}
          </label>
          <input
            ref={subjectRef}
            id="compose-subject"
            className="compose-row__input"
            type="text"
            spellCheck
            placeholder={translate('Subject')}
            value={subject}
            onChange={(event) => {
              changed();
              setSubject(event.target.value);
            }}
          />
        </div>
      </div>

      <EditorToolbar run={runCommand} keepSelection={keepSelection} />

      <div className="compose-editor-wrap">
        <div
          ref={editorRef}
          className={empty ? 'compose-editor is-empty' : 'compose-editor'}
          contentEditable
          suppressContentEditableWarning
          spellCheck
          role="textbox"
          aria-multiline="true"
          aria-label={translate('Message')}
          data-placeholder={translate('Write your message…')}
          onFocus={divParagraphs}
          onInput={() => {
            changed();
            setBodyEdits((n) => n + 1);
            noteEmpty();
          }}
          onKeyDown={onEditorKey}
        />
      </div>

      <footer className="compose-footer">
        <ComposeAttachmentList files={files} onRemove={removeFile} />
        <div className="compose-footer__actions">
          <AttachFilesButton onAdd={(chosen) => addFiles(chosen)} />
          <AttachmentRoom files={files} />
          <button type="button" className="btn btn--ghost btn--md" onClick={cancel}>
            {translate('Cancel')}
          </button>
        </div>
      </footer>

      {dragging ? (
        <div className="compose-drop" aria-hidden="true">
          <Icon name="paper-clip" />
          <span>{translate('Drop files here to attach them')}</span>
        </div>
      ) : null}
    </section>
  );
}
