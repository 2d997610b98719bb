// The compose pane: recipients with suggestions, subject, a rich-text editor with its toolbar,
// signatures, templates and attachments; drafts saved by hand and every 30 seconds when something
// changed, and sending, which hands the message to the outbox. A draft opens from the service's
// copy. The rules (prefill, quotes, signatures, outgoing HTML, the send form) live in
// composeRules.ts; the editor, the draft saves, the local copy and the files each have their own
// hook (useRichEditor, useDraftAutosave, useUnsentJournal, useAttachments); this component holds
// the fields and sending.
import { useEffect, useMemo, useRef, useState } from 'react';
import type { Draft, DraftSaveResponse, RecipientSuggestion, Signature, Template } from '../../../types/dedi';
import { translate } from '../core/locale';
import { api, type DraftInput } from '../api/api';
import { activeAccountKey } from '../api/cache';
import { describeError } from '../api/errors';
import { refusalStatus } from '../api/request';
import { outbox } from '../outbox/outbox';
import type { OutgoingMessage } from '../outbox/types';
import { activeAccountId, listAccounts } from '../session/accounts';
import { Icon, Spinner } from '../ui/Icon';
import { AttachFilesButton, AttachmentRoom, ComposeAttachmentList } from './ComposeAttachments';
import {
  buildQuote,
  composeTitle,
  draftEditorContent,
  hasExternalRecipients,
  pickComposeSignature,
  prefillCompose,
  sendFields,
} from './composeRules';
import { EditorToolbar } from './EditorToolbar';
import { RecipientField } from './RecipientField';
import { SignaturePopover } from './SignaturePopover';
import { TemplatePopover } from './TemplatePopover';
import { restoredOf } from '../outbox/restored';
import type { UnsentMessage } from '../outbox/unsent';
import { useAttachments } from './useAttachments';
import { AUTOSAVE_MS, positiveId, useDraftAutosave } from './useDraftAutosave';
import { useRichEditor } from './useRichEditor';
import { useUnsentJournal } from './useUnsentJournal';
import { yieldOnce } from './yieldOnce';
import './compose.css';

export { AUTOSAVE_MS } from './useDraftAutosave';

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

function prefillId(prefill: unknown): number | null {
  return prefill !== null && typeof prefill === 'object' ? positiveId((prefill as Record<string, unknown>).id) : null;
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

// What the pane opens with, worked out once. A restored message answers the same original, and
// its quote is already in its body; it is never rebuilt, nor is a draft.
function openingOf(mode: string, prefill: unknown, draftGone: boolean, services: ComposeServices) {
  const restoredWith = restoredOf(prefill);
  const restored: UnsentMessage | null = restoredWith?.restoredUnsent ?? null;
  const rebuildable = mode !== 'draft' && restored === null;
  return {
    restoredWith,
    restored,
    rebuildable,
    sendPrefill: restored ? (restored.original ?? {}) : prefill,
    fields: restored
      ? { to: restored.to, cc: restored.cc, bcc: restored.bcc, subject: restored.subject }
      : prefillCompose(mode, prefill, services.ownAddresses()),
    draftId: restored ? restored.draftId : mode === 'draft' && !draftGone ? prefillId(prefill) : null,
    quote: ANSWER_MODES.has(mode) && !restored ? buildQuote(mode, prefill) : '',
    keptHtml: rebuildable ? '' : draftEditorContent(restored ? { htmlBody: restored.html } : prefill),
    account: activeAccountKey(),
    accountId: services.accountId(),
  };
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
  const [opening] = useState(() => openingOf(mode, prefill, draftGone, services));
  const { restoredWith, restored, sendPrefill, account, accountId, quote, keptHtml } = opening;
  const initial = opening.fields;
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
  const [error, setError] = useState('');
  const [templates, setTemplates] = useState<Template[]>([]);
  const [signatures, setSignatures] = useState<Signature[]>(() => services.peekSignatures());
  const [signatureGeneration, setSignatureGeneration] = useState(0);
  const [signatureChoice, setSignatureChoice] = useState<string | null>(restoredWith?.signatureChoice ?? null);
  const [popover, setPopover] = useState<Popover>(null);

  const subjectRef = useRef<HTMLInputElement>(null);
  const sendingRef = useRef(false);
  const closed = useRef(false);
  const { rebuildable } = opening;

  // The fields as last shown, for a send that finishes after a save it waited for.
  const latest = useRef({ to, cc, bcc, subject, signatureChoice, showCc, showBcc });
  latest.current = { to, cc, bcc, subject, signatureChoice, showCc, showBcc };

  const external = hasExternalRecipients({ to, cc, bcc }, user?.email);
  // The choice made in the popover wins; otherwise the cached default for these recipients.
  const signature = useMemo(
    () => (signatureChoice !== null ? signatureChoice : pickComposeSignature(external)),
    // The generation stands for the signature cache, which a refresh rewrites.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [signatureChoice, external, signatureGeneration],
  );

  // Every change the user makes is one the draft and the local copy have not seen yet.
  const changed = () => {
    autosave.changed();
    journal.changed();
  };

  const editor = useRichEditor({
    mode,
    rebuildable,
    answer: ANSWER_MODES.has(mode),
    signature,
    quote,
    keptHtml,
    onChange: changed,
    onSend: () => void send(),
  });

  const attachments = useAttachments({
    initial: restoredWith?.files ?? [],
    onChange: changed,
    onRefused: setError,
  });

  const autosave = useDraftAutosave({
    services,
    fields: { to, cc, bcc, subject },
    body: editor,
    initialDraftId: opening.draftId,
    openedSaved: !rebuildable && !restored,
    closed,
    sending: sendingRef,
    onSaved: () => journal.forget(),
    autosaveMs,
  });

  const journal = useUnsentJournal({
    account,
    restoredId: restored?.id ?? null,
    draftId: autosave.draftId,
    closed,
    read: () => {
      const original = originalOf(sendPrefill);
      return {
        mode: (restored?.mode ?? mode) as UnsentMessage['mode'],
        to,
        cc,
        bcc,
        subject,
        html: editor.html(),
        attachmentNames: attachments.current().map((file) => file.name),
        draftId: autosave.currentDraftId(),
        ...(original ? { original } : {}),
      };
    },
  });

  // Opening: the subject has the focus, the lists load.
  useEffect(() => {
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

  // Open again after a development build's trial unmount.
  useEffect(() => {
    closed.current = false;
    return () => {
      closed.current = true;
    };
  }, []);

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
      await autosave.settled();
      if (accountId === null) throw new Error(translate('Session expired. Please log in again.'));
      const fields = latest.current;
      const restore = {
        unsent: journal.snapshot(),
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
          body: editor.text(),
          editorHtml: editor.html(),
          mode,
          folder,
          prefill: sendPrefill,
        }),
        files: attachments.current(),
        draftId: autosave.currentDraftId(),
        restore,
      });
      journal.forget();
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
    journal.forget();
    onDiscard();
  };

  const chooseSignature = (text: string) => {
    setPopover(null);
    editor.chooseSignature(text);
    setSignatureChoice(text);
  };

  const chooseTemplate = (template: Template) => {
    setPopover(null);
    editor.insertText(template.body);
    if (template.subject && latest.current.subject.trim() === '') {
      changed();
      setSubject(template.subject);
    }
    setTemplates((list) => list.map((t) => (t.id === template.id ? { ...t, usageCount: t.usageCount + 1 } : t)));
    services.useTemplate(template.id).catch(() => {});
  };

  const { saving, saveError } = autosave;
  const { files, dragging } = attachments;
  const { keepNote } = journal;

  const saveLabel = saving ? translate('Saving…') : translate('Save draft');
  const sendLabel = translate('Send (Ctrl+Enter)');
  return (
    <section
      {...attachments.dropZone}
      className={dragging ? 'compose-pane is-drop-target' : 'compose-pane'}
      aria-label={composeTitle(mode)}
      hidden={hidden}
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
            onClick={() => void autosave.saveByHand()}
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

      <EditorToolbar run={editor.run} keepSelection={editor.keepSelection} />

      <div className="compose-editor-wrap">
        <div
          ref={editor.ref}
          className={editor.empty ? 'compose-editor is-empty' : 'compose-editor'}
          contentEditable
          suppressContentEditableWarning
          spellCheck
          role="textbox"
          aria-multiline="true"
          aria-label={translate('Message')}
          data-placeholder={translate('Write your message…')}
          onFocus={editor.onFocus}
          onInput={editor.onInput}
          onKeyDown={editor.onKeyDown}
        />
      </div>

      <footer className="compose-footer">
        <ComposeAttachmentList files={files} onRemove={attachments.remove} />
        <div className="compose-footer__actions">
          <AttachFilesButton onAdd={(chosen) => attachments.add(chosen)} />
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
