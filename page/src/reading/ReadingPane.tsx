// The reading pane: one message with its toolbar, header, sender, labels, thread, body frame and
// attachments. It holds no mail data of its own: the controller passes the message in and carries
// out every action except label changes, which the pane makes itself through labelState.
import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import type { Folder, Label, Message, User } from '../../../types/dedi';
import { translate, useLocale } from '../core/locale';
import { api } from '../api/api';
import { describeError } from '../api/errors';
import { ConfirmModal } from '../ui/ConfirmModal';
import { Icon, Spinner } from '../ui/Icon';
import { Attachments } from './Attachments';
import { LabelState, type LabelApi, type LabelLog } from './labelState';
import { MessageFrame } from './MessageFrame';
import { printDocument } from './print';
import { buildPrintDocument } from './printEmail';
import { ReadingToolbar } from './ReadingToolbar';
import { RemoteContentBar } from './RemoteContentBar';
import { remoteContentAllowed, trustSender, useRemoteContentChoices } from './remoteContent';
import { inlineImages } from './remoteImages';
import { EmptyReadingPane, ReadingState } from './ReadingState';
import {
  externalSenderDomain,
  headerDate,
  isOwnMailFolder,
  isSpamFolder,
  positionText,
  type ThreadEntry,
} from './readingRules';
import { SenderBlock } from './SenderBlock';
import { ThreadList } from './ThreadList';
import './reading.css';

export type ReadingMessage = Message | { error: true };

type Popover = 'move' | 'more' | 'labels' | 'details';
// Escape closes the first open one, in this order.
const POPOVER_ORDER: readonly Popover[] = ['move', 'more', 'labels', 'details'];
type OpenPopovers = Readonly<Record<Popover, boolean>>;
const NONE_OPEN: OpenPopovers = { move: false, more: false, labels: false, details: false };

export interface ReadingPaneProps {
  message: ReadingMessage | null;
  loading: boolean;
  // The folder the list shows (a folder name, the favourites or a label view).
  folder: string;
  user: Pick<User, 'email' | 'warnExternalEmail'> | null;
  folders: readonly Folder[];
  labels: readonly Label[];
  total: number;
  selectedIndex: number;
  threadMessages: readonly ThreadEntry[] | null;
  onDelete: (uid: number) => void;
  onMove: (uid: number, target: string) => void;
  onMarkSpam: (uid: number) => void;
  onNotSpam: (uid: number) => void;
  onMarkRead: (uid: number, read: boolean) => void;
  onBlockSender: (address: string) => Promise<unknown>;
  onToggleStar: (uid: number) => void;
  onReply: () => void;
  onReplyAll: () => void;
  onForward: () => void;
  onLabelsChanged: () => void;
  onNavigate: (direction: 'prev' | 'next') => void;
  // The label endpoints and the log; tests give their own.
  labelApi?: LabelApi;
  log?: LabelLog;
}

function defaultLog(text: string, error?: unknown): void {
  console.error(error === undefined ? `velmora: ${text}` : `velmora: ${text}: ${describeError(error)}`);
}

function isError(message: ReadingMessage): message is { error: true } {
  return (message as { error?: unknown }).error === true;
}

function yieldOnce(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

export function ReadingPane(props: ReadingPaneProps) {
  useLocale();
  const { message, loading } = props;
  const [popovers, setPopovers] = useState<OpenPopovers>(NONE_OPEN);
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set());
  const [blockAddress, setBlockAddress] = useState<string | null>(null);
  const [blockBusy, setBlockBusy] = useState(false);
  const [labelState] = useState(() => new LabelState(props.labelApi ?? api, props.log ?? defaultLog));
  const applied = useSyncExternalStore(labelState.subscribe, labelState.getApplied, labelState.getApplied);

  const shown = message !== null && !isError(message) ? message : null;
  const uid = shown?.uid;
  const labelFolder = shown ? shown.folder || props.folder : props.folder;

  // "Show images" holds for the open message until another one opens.
  useRemoteContentChoices();
  const messageKey = `${labelFolder}\u0000${String(uid)}`;
  const [imagesShownFor, setImagesShownFor] = useState<string | null>(null);
  useEffect(() => setImagesShownFor(null), [messageKey]);
  const attachmentList = shown?.attachments;
  const inline = useMemo(() => inlineImages(Array.isArray(attachmentList) ? attachmentList : []), [attachmentList]);

  // Another message: its own labels, and the labels popover closes.
  useEffect(() => {
    setPopovers((open) => (open.labels ? { ...open, labels: false } : open));
    void labelState.open(uid, labelFolder);
  }, [labelState, uid, labelFolder]);

  const setPopover = (name: Popover, open: boolean) => setPopovers((current) => ({ ...current, [name]: open }));
  const togglePopover = (name: Popover) => setPopovers((current) => ({ ...current, [name]: !current[name] }));

  const anyOpen = POPOVER_ORDER.some((name) => popovers[name]);
  const blockPending = blockAddress !== null;
  // While a popover is open Escape closes one of them and nothing else hears it; while the block
  // confirmation is open, Escape is the dialog's.
  useEffect(() => {
    if (!anyOpen || blockPending) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopImmediatePropagation();
      setPopovers((current) => {
        const first = POPOVER_ORDER.find((name) => current[name]);
        return first ? { ...current, [first]: false } : current;
      });
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [anyOpen, blockPending]);

  const latestLabelsChanged = useRef(props.onLabelsChanged);
  latestLabelsChanged.current = props.onLabelsChanged;

  if (loading) {
    return (
      <div className="reading-pane reading-pane--state">
        <div className="reading-loading" aria-busy="true">
          <Spinner size="md" />
        </div>
      </div>
    );
  }
  if (message === null) return <EmptyReadingPane />;
  if (shown === null) {
    return (
      <div className="reading-pane reading-pane--state" role="alert">
        <ReadingState
          icon="exclamation-triangle"
          title={translate('Could not load email')}
          text={translate('Try selecting it again.')}
        />
      </div>
    );
  }

  const mail = shown;
  const senderAddress = mail.from?.address?.trim() ?? '';
  const external = externalSenderDomain(props.user, senderAddress);
  const thread = Array.isArray(props.threadMessages) ? props.threadMessages : [];
  const attachments = Array.isArray(mail.attachments) ? mail.attachments : [];
  const hasPosition = props.selectedIndex >= 0;
  const remoteAllowed = remoteContentAllowed({
    sender: senderAddress,
    ownMail: isOwnMailFolder(labelFolder, props.folders),
    shownOnce: imagesShownFor === messageKey,
  });

  const toggleLabel = (label: Label) => {
    setPopover('labels', false);
    void labelState.toggle(label, () => latestLabelsChanged.current());
  };

  const confirmBlock = async () => {
    if (blockBusy || blockAddress === null) return;
    setBlockBusy(true);
    try {
      await yieldOnce();
      await props.onBlockSender(blockAddress);
    } catch {
      // The controller logs the failure; the confirmation closes either way.
    } finally {
      setBlockBusy(false);
      setBlockAddress(null);
    }
  };

  return (
    <article className="reading-pane">
      <ReadingToolbar
        uid={mail.uid}
        isRead={mail.isRead !== false}
        spamFolder={isSpamFolder(props.folder, props.folders)}
        folder={props.folder}
        folders={props.folders}
        position={positionText(props.selectedIndex, props.total)}
        canBlock={senderAddress !== ''}
        hasPrevious={hasPosition && props.selectedIndex > 0}
        hasNext={hasPosition && props.selectedIndex + 1 < props.total}
        moveOpen={popovers.move}
        moreOpen={popovers.more}
        onToggleMove={() => togglePopover('move')}
        onToggleMore={() => togglePopover('more')}
        onCloseMove={() => setPopover('move', false)}
        onCloseMore={() => setPopover('more', false)}
        onReply={props.onReply}
        onReplyAll={props.onReplyAll}
        onForward={props.onForward}
        onDelete={props.onDelete}
        onMove={props.onMove}
        onMarkSpam={props.onMarkSpam}
        onNotSpam={props.onNotSpam}
        onMarkRead={props.onMarkRead}
        onBlockSender={() => {
          if (senderAddress !== '') setBlockAddress(senderAddress);
        }}
        onPrint={() => printDocument(buildPrintDocument(mail, undefined, remoteAllowed, inline))}
        onNavigate={props.onNavigate}
      />
      <div className="reading-body">
        <header className="reading-subject">
          <h1 className="reading-subject__text">{mail.subject || 'Untitled'}</h1>
          <time className="reading-subject__date" dateTime={typeof mail.date === 'string' ? mail.date : undefined}>
            {headerDate(mail.date)}
          </time>
        </header>
        <SenderBlock
          message={mail}
          labels={props.labels}
          applied={applied}
          detailsOpen={popovers.details}
          labelsOpen={popovers.labels}
          onToggleDetails={() => togglePopover('details')}
          onCloseDetails={() => setPopover('details', false)}
          onToggleLabels={() => togglePopover('labels')}
          onCloseLabels={() => setPopover('labels', false)}
          onToggleLabel={toggleLabel}
          onToggleStar={() => props.onToggleStar(mail.uid)}
        />
        {external !== null ? (
          <div className="reading-external" role="status">
            <Icon name="exclamation-triangle" className="reading-external__icon" />
            <p>
              {translate(
                'External sender: this message came from outside {domain}. Take care with links, attachments and requests for information.',
                { domain: external },
              )}
            </p>
          </div>
        ) : null}
        <ThreadList
          entries={thread}
          message={mail}
          expanded={expanded}
          onToggle={(key) =>
            setExpanded((current) => {
              const next = new Set(current);
              if (next.has(key)) next.delete(key);
              else next.add(key);
              return next;
            })
          }
        />
      </div>
      <MessageFrame
        message={mail}
        remoteAllowed={remoteAllowed}
        inline={inline}
        renderHeldBack={(count) => (
          <RemoteContentBar
            count={count}
            sender={senderAddress}
            onShow={() => setImagesShownFor(messageKey)}
            onAlwaysShow={() => trustSender(senderAddress)}
          />
        )}
      />
      <Attachments attachments={attachments} uid={mail.uid} folder={props.folder} />
      <ConfirmModal
        open={blockAddress !== null}
        title={translate('Block sender')}
        message={translate('Block {email}? Their future messages will skip your inbox.', {
          email: blockAddress ?? '',
        })}
        confirmLabel={translate('Block sender')}
        busy={blockBusy}
        onConfirm={() => void confirmBlock()}
        onCancel={() => {
          if (!blockBusy) setBlockAddress(null);
        }}
      />
    </article>
  );
}
