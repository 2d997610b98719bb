// The message body in its sandboxed frame. The body is written into the frame's srcdoc and never
// into the page; the only thing the frame can ask of the page is to open a link, through a
// message that names this frame's id and comes from this frame's window.
import { useEffect, useMemo, useRef, useState } from 'react';
import { translate, useLocale } from '../core/locale';
import { useResolvedTheme, type ResolvedTheme } from '../core/theme';
import { FRAME_MESSAGE_TYPE, frameDocument, framePalette, frameSandbox, newFrameId, pageOrigin } from './frameDocument';
import { openExternalUrl } from './links';

export interface FrameMessage {
  subject?: string | undefined;
  htmlBody?: string | undefined;
  plainBody?: string | undefined;
}

export interface MessageFrameProps {
  message: FrameMessage;
  // The theme to match; the resolved app theme when not given.
  theme?: ResolvedTheme;
}

// Whether the user has just acted on the page or inside one of its frames: a click in the frame
// activates the page too, a script alone does not. Engines without the activation state count as
// having acted; the frame's script still posts only for the user's clicks.
function userJustActed(): boolean {
  const activation = (navigator as Navigator & { userActivation?: { isActive: boolean } }).userActivation;
  return activation === undefined || activation.isActive;
}

interface OpenUrlMessage {
  type: string;
  url: unknown;
  frameId: unknown;
}

function isOpenUrlMessage(data: unknown): data is OpenUrlMessage {
  return typeof data === 'object' && data !== null && (data as { type?: unknown }).type === FRAME_MESSAGE_TYPE;
}

export function MessageFrame({ message, theme }: MessageFrameProps) {
  useLocale();
  const resolvedTheme = useResolvedTheme();
  const shownTheme = theme ?? resolvedTheme;
  const [frameId] = useState(newFrameId);
  const frameRef = useRef<HTMLIFrameElement>(null);
  const { htmlBody, plainBody } = message;

  // Rebuilt (and the frame reloaded) only when the body, the theme's palette or the id changes.
  const palette = useMemo(() => framePalette({ htmlBody, plainBody }, shownTheme), [htmlBody, plainBody, shownTheme]);
  const srcDoc = useMemo(() => frameDocument(palette, frameId, pageOrigin()), [palette, frameId]);

  useEffect(() => {
    const onMessage = (event: MessageEvent) => {
      const data: unknown = event.data;
      if (!isOpenUrlMessage(data) || data.frameId !== frameId) return;
      // The frame's origin is opaque, so its window is what tells it apart from anything else.
      const frameWindow = frameRef.current?.contentWindow;
      if (!frameWindow || event.source !== frameWindow) return;
      if (typeof data.url !== 'string') return;
      // Only for a click: a message that no user action stands behind opens nothing.
      if (!userJustActed()) return;
      void openExternalUrl(data.url);
    };
    window.addEventListener('message', onMessage);
    return () => window.removeEventListener('message', onMessage);
  }, [frameId]);

  return (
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
    </div>
  );
}
