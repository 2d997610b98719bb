// The message body in its sandboxed frame. The body is written into the frame's srcdoc and never
// into the page; what the frame can tell the page comes through messages that name this frame's
// id and come from this frame's window: a click on a link (opened, or first asked about when it
// may not go where it seems), and the destination of the link under the pointer or the focus.
// Remote content stays out of the body until the reader allows it.
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { translate, useLocale } from '../core/locale';
import { useResolvedTheme, type ResolvedTheme } from '../core/theme';
import {
  FRAME_HOVER_TYPE,
  FRAME_MESSAGE_TYPE,
  frameDocument,
  framePalette,
  frameSandbox,
  newFrameId,
  pageOrigin,
} from './frameDocument';
import type { LinkVerdict } from './linkCheck';
import { LinkStatus } from './LinkStatus';
import { LinkWarningDialog } from './LinkWarningDialog';
import { mailLinkForDesktop, openExternalUrl } from './links';
import { remoteContentAllowed, useRemoteContentChoices } from './remoteContent';
import { holdBackRemoteContent } from './remoteImages';
import './frameSlot.css';

export interface FrameMessage {
  subject?: string | undefined;
  htmlBody?: string | undefined;
  plainBody?: string | undefined;
}

export interface MessageFrameProps {
  message: FrameMessage;
  // The theme to match; the resolved app theme when not given.
  theme?: ResolvedTheme;
  /** Whether the body may load remote content; the "Load remote images" switch when not given. */
  remoteAllowed?: boolean;
  /** The message's inline images by content id. */
  inline?: ReadonlyMap<string, string>;
  /** Shown above the body when remote content was held back. */
  renderHeldBack?: (count: number) => ReactNode;
}

// Whether the user has just acted on the page or inside one of its frames: a click in the frame
// activates the page too, a script alone does not. Engines without the activation state count as
// having acted; the frame's script still posts only for the user's clicks.
function userJustActed(): boolean {
  const activation = (navigator as Navigator & { userActivation?: { isActive: boolean } }).userActivation;
  return activation === undefined || activation.isActive;
}

interface FrameMessageData {
  type: string;
  url: unknown;
  text?: unknown;
  frameId: unknown;
}

function isFrameMessage(data: unknown): data is FrameMessageData {
  if (typeof data !== 'object' || data === null) return false;
  const type = (data as { type?: unknown }).type;
  return type === FRAME_MESSAGE_TYPE || type === FRAME_HOVER_TYPE;
}

// The link check carries the public suffix list: it loads with the first link it is needed for.
let linkCheck: Promise<typeof import('./linkCheck')> | null = null;
function loadLinkCheck(): Promise<typeof import('./linkCheck')> {
  linkCheck ??= import('./linkCheck').catch((error: unknown) => {
    linkCheck = null;
    throw error;
  });
  return linkCheck;
}

export function MessageFrame({ message, theme, remoteAllowed, inline, renderHeldBack }: MessageFrameProps) {
  useLocale();
  useRemoteContentChoices();
  const resolvedTheme = useResolvedTheme();
  const shownTheme = theme ?? resolvedTheme;
  const [frameId] = useState(newFrameId);
  const frameRef = useRef<HTMLIFrameElement>(null);
  const [hovered, setHovered] = useState('');
  const [question, setQuestion] = useState<LinkVerdict | null>(null);
  const { htmlBody, plainBody } = message;
  const allowRemote = remoteAllowed ?? remoteContentAllowed();

  // Rebuilt (and the frame reloaded) only when the body, the theme's palette, what may load or
  // the id changes.
  const palette = useMemo(() => framePalette({ htmlBody, plainBody }, shownTheme), [htmlBody, plainBody, shownTheme]);
  const held = useMemo(
    () => holdBackRemoteContent(palette.bodyHtml, { allowRemote, ...(inline ? { inline } : {}) }),
    [palette, allowRemote, inline],
  );
  const srcDoc = useMemo(
    () => frameDocument({ ...palette, bodyHtml: held.html }, frameId, pageOrigin(), allowRemote, held.inlineSources),
    [palette, held, frameId, allowRemote],
  );

  // A new document has no link under the pointer.
  useEffect(() => setHovered(''), [srcDoc]);

  useEffect(() => {
    let live = true;
    const decide = async (url: string, text: string) => {
      let verdict: LinkVerdict;
      try {
        verdict = (await loadLinkCheck()).checkLink(url, text);
      } catch (error) {
        // Unchecked, a link does not open.
        console.error(`velmora: could not check a link from mail: ${String(error)}`);
        return;
      }
      if (!live) return;
      if (verdict.direct || mailLinkForDesktop(verdict.url) === null) void openExternalUrl(url);
      else setQuestion(verdict);
    };
    const onMessage = (event: MessageEvent) => {
      const data: unknown = event.data;
      if (!isFrameMessage(data) || data.frameId !== frameId) return;
      // The frame's origin is opaque, so its window is what tells it apart from anything else.
      const frameWindow = frameRef.current?.contentWindow;
      if (!frameWindow || event.source !== frameWindow) return;
      if (typeof data.url !== 'string') return;
      if (data.type === FRAME_HOVER_TYPE) {
        setHovered(data.url);
        // The reader is looking at a link: the check may be needed soon.
        if (data.url !== '') void loadLinkCheck().catch(() => {});
        return;
      }
      // Only for a click: a message that no user action stands behind opens nothing.
      if (!userJustActed()) return;
      void decide(data.url, typeof data.text === 'string' ? data.text : '');
    };
    window.addEventListener('message', onMessage);
    return () => {
      live = false;
      window.removeEventListener('message', onMessage);
    };
  }, [frameId]);

  return (
    <>
      {held.heldBack > 0 && renderHeldBack ? renderHeldBack(held.heldBack) : null}
      <div className="reading-frame-slot">
        <iframe
          ref={frameRef}
          className="email-frame"
          data-testid="email-frame"
          title={message.subject || translate('Email content')}
          srcDoc={srcDoc}
          sandbox={frameSandbox()}
          referrerPolicy="no-referrer"
          style={{ background: palette.background }}
        />
        <LinkStatus url={hovered} />
      </div>
      <LinkWarningDialog
        verdict={question}
        onOpen={(verdict) => {
          setQuestion(null);
          void openExternalUrl(verdict.url);
        }}
        onCancel={() => setQuestion(null)}
      />
    </>
  );
}
