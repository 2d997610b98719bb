// The document a message body is shown in: the body never enters the page's own document, it is
// written as the srcdoc of a sandboxed frame. This module decides how that document looks (the
// body's own design, or the app's colours), rewrites near-black text for the dark theme, and
// builds the document with its own security policy, the frame's sandbox attribute and the id that
// ties the frame's messages to one frame.
import { remoteContentAllowed } from './remoteContent';
import { sanitizeEmailHtml } from './sanitize';

export type ChromeMode = 'adaptive' | 'designed';

export interface FramePalette {
  chrome: ChromeMode;
  background: string;
  color: string;
  accent: string;
  muted: string;
  colorScheme: 'light' | 'dark';
  bodyHtml: string;
}

export interface FrameBody {
  htmlBody?: string | undefined;
  plainBody?: string | undefined;
}

// The one kind of message the frame's script posts to the page.
export const FRAME_MESSAGE_TYPE = 'vorizeduvor-open-url';

export function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

// The HTML body, else the plain body as escaped text with its line breaks, else nothing.
export function bodyTextOf(message: FrameBody): string {
  const html = message.htmlBody ?? '';
  if (html.trim() !== '') return html;
  const plain = message.plainBody ?? '';
  if (plain === '') return '';
  return escapeHtml(plain).replace(/\n/g, '<br/>');
}

const PLAIN_MARKER = /\b(?:plain-text-email|empty-message)\b/;
const BGCOLOR = /\bbgcolor\s*=/i;
// A background declaration at the start of the text or after ; white space " { or (, with its
// value up to ; } a quote or ).
const BACKGROUND = /(?:^|[;\s"{(])background(?:-color)?\s*:([^;}"')]*)/gi;
const NO_PAINT = new Set(['transparent', 'none', 'inherit', 'initial', 'unset']);
// Fully transparent black; the value stops before its ")", so the bracket is optional here.
const CLEAR_BLACK = /^rgba?\(\s*0+\s*,\s*0+\s*,\s*0+\s*,\s*(?:0+(?:\.0*)?|\.0+)%?\s*\)?$/i;
const DESIGN_ELEMENTS =
  /<(?:table|tbody|thead|tfoot|tr|td|th|img|picture|svg|iframe|object|embed|video|canvas|style)\b/i;

function paintsBackground(text: string): boolean {
  if (BGCOLOR.test(text)) return true;
  for (const match of text.matchAll(BACKGROUND)) {
    const value = (match[1] ?? '').trim().toLowerCase();
    if (value === '' || NO_PAINT.has(value) || CLEAR_BLACK.test(value)) continue;
    return true;
  }
  return false;
}

// "designed" mail paints its own page and keeps it in every theme; "adaptive" mail takes the
// app's colours.
export function chromeModeOf(body: string): ChromeMode {
  if (body.trim() === '' || PLAIN_MARKER.test(body)) return 'adaptive';
  if (paintsBackground(body)) return 'designed';
  if (!DESIGN_ELEMENTS.test(body)) return 'adaptive';
  return 'designed';
}

type ThemeName = 'light' | 'dark';

interface Colours {
  background: string;
  color: string;
  accent: string;
  muted: string;
}

const FALLBACK: Record<ThemeName, Colours> = {
  dark: { background: '#111E27', color: '#F2F6F8', accent: '#67BDD4', muted: '#A7B5BE' },
  light: { background: '#ffffff', color: '#111827', accent: '#0485F7', muted: '#6b7280' },
};

function rootVariable(name: string): string {
  try {
    return getComputedStyle(document.documentElement).getPropertyValue(name);
  } catch {
    return '';
  }
}

export function framePalette(
  message: FrameBody,
  theme: ThemeName,
  readVar: (name: string) => string = rootVariable,
): FramePalette {
  const written = bodyTextOf(message);
  // The look is judged on the mail as written; the frame gets it sanitised: a refresh or a base
  // address in the body would act whatever the frame's policy says.
  const chrome = chromeModeOf(written);
  const body = sanitizeEmailHtml(written);
  if (chrome === 'designed') {
    return { chrome, ...FALLBACK.light, colorScheme: 'light', bodyHtml: body };
  }
  const fallback = FALLBACK[theme];
  const read = (name: string, otherwise: string) => readVar(name).trim() || otherwise;
  return {
    chrome,
    background: read('--color-surface', fallback.background),
    color: read('--color-foreground', fallback.color),
    accent: read('--color-accent', fallback.accent),
    muted: read('--color-muted', fallback.muted),
    colorScheme: theme,
    bodyHtml: theme === 'dark' ? adaptForDark(body) : body,
  };
}

// Near-black text declarations, which would vanish on the dark background. `\b` before "color"
// also takes the tail of longer properties (border-color), which go the same way.
const DARK_TEXT =
  /\bcolor\s*:\s*(?:#(?:000000|000|111111|111|222222|222|333333|333|1a1a1a|111827|1f2937)\b|rgb\(\s*0\s*,\s*0\s*,\s*0\s*\)|rgba\(\s*0\s*,\s*0\s*,\s*0\s*,\s*1(?:\.0*)?\s*\)|black\b)/gi;

/** CSS text with its near-black colour declarations made to inherit the frame's foreground. */
export function adaptCssForDark(css: string): string {
  return css.replace(DARK_TEXT, 'color: inherit');
}

// For an adaptive body in the dark theme: near-black text inherits the frame's foreground instead.
// Only CSS changes, in style attributes and style elements; the text and the addresses of the
// message stay as written even where they read "color:black".
export function adaptForDark(html: string): string {
  if (html === '') return html;
  // An inert document: nothing in the body loads or runs while it is read here.
  const doc = new DOMParser().parseFromString('<!DOCTYPE html><body><div></div></body>', 'text/html');
  const root = doc.body.firstElementChild!;
  root.innerHTML = html;
  let changed = false;
  for (const element of root.querySelectorAll('[style]')) {
    const style = element.getAttribute('style') ?? '';
    const adapted = adaptCssForDark(style);
    if (adapted !== style) {
      element.setAttribute('style', adapted);
      changed = true;
    }
  }
  for (const element of root.querySelectorAll('style')) {
    const css = element.textContent ?? '';
    const adapted = adaptCssForDark(css);
    if (adapted !== css) {
      element.textContent = adapted;
      changed = true;
    }
  }
  return changed ? root.innerHTML : html;
}

const FONT_STACK =
  "'Inter', ui-sans-serif, system-ui, -apple-system, BlinkMacSystemFont, 'Segoe UI', Helvetica, Arial, sans-serif";

function frameStyle(p: FramePalette): string {
  return [
    `html{height:100%;margin:0;padding:0;overflow:hidden!important;background:${p.background};color-scheme:${p.colorScheme}}`,
    `body{height:100%;margin:0;padding:0;overflow-x:auto!important;overflow-y:auto!important;` +
      `background:${p.background};color:${p.color};color-scheme:${p.colorScheme};` +
      `font-size:14.6px;line-height:1.5;font-family:${FONT_STACK};-webkit-user-select:text;user-select:text}`,
    `a{color:${p.accent}}`,
    // Composed mail often writes one paragraph per line; the usual paragraph margins would show
    // as blank lines between them. Mail that wants a gap sets it inline and still wins.
    'p{margin:0}',
    '.plain-text-email{white-space:pre-wrap;word-wrap:break-word}',
    `.email-signature,.sig-separator{color:${p.muted}}`,
    'img{border:0;max-width:100%}',
  ].join('\n');
}

export interface MailPolicyOptions {
  /** The one script the document may load, by its exact address; none when absent. */
  script?: string;
  /** Images the document itself names (a logo), by their exact addresses. */
  images?: readonly string[];
  /** Whether the mail's images may load from other servers. */
  remoteImages: boolean;
}

/**
 * The policy a document holding mail carries itself, enforced together with the page's policy
 * that it inherits: nothing loads but inline styles, images written into the mail (data:, blob:,
 * cid:), remote https images when they are allowed, and the named script and images.
 */
export function mailDocumentPolicy({ script, images = [], remoteImages }: MailPolicyOptions): string {
  const imageSources = ['data:', 'blob:', 'cid:', ...(remoteImages ? ['https:'] : []), ...images];
  return [
    "default-src 'none'",
    `script-src ${script ?? "'none'"}`,
    "style-src 'unsafe-inline'",
    `img-src ${imageSources.join(' ')}`,
    "frame-src 'none'",
    "form-action 'none'",
    "base-uri 'none'",
    "object-src 'none'",
    "media-src 'none'",
  ].join('; ');
}

// The page's origin, for the addresses of the page's own files in documents built here. A page on
// the shell's own scheme may report an opaque origin, so it is rebuilt from the scheme and host.
export function pageOrigin(): string {
  const { origin, protocol, host } = window.location;
  return origin && origin !== 'null' ? origin : `${protocol}//${host}`;
}

export function frameScriptAddress(origin: string): string {
  return `${origin.replace(/\/+$/, '')}/email-frame.js`;
}

// The frame's whole document. Its own policy comes first. The frame also inherits the page's
// policy, under which no inline script runs (the page's nonces switch 'unsafe-inline' off), so
// the frame's script is a file loaded by its address on the page's own origin; it reads its
// settings from mb-wrap. It loads in the head and runs once the body is read (defer), so nothing
// in the body, not even an unclosed comment or textarea, can swallow it.
export function frameDocument(
  palette: FramePalette,
  frameId: string,
  origin: string,
  remoteImages: boolean = remoteContentAllowed(),
): string {
  const scriptSrc = frameScriptAddress(origin);
  const policy = mailDocumentPolicy({ script: scriptSrc, remoteImages });
  return (
    '<!DOCTYPE html><html><head>' +
    `<meta http-equiv="Content-Security-Policy" content="${escapeHtml(policy)}">` +
    '<meta charset="utf-8">' +
    '<meta name="viewport" content="width=device-width, initial-scale=1">' +
    `<meta name="color-scheme" content="${palette.colorScheme}">` +
    '<base target="_blank">' +
    `<style>${frameStyle(palette)}</style>` +
    `<script src="${escapeHtml(scriptSrc)}" defer></script>` +
    '</head><body>' +
    `<div id="mb-wrap" data-frame-id="${escapeHtml(frameId)}">${palette.bodyHtml}</div>` +
    '</body></html>'
  );
}

// The frame's sandbox attribute; every token is a power handed to whoever wrote the mail.
export function frameSandbox(): string {
  const allowed = [
    // The frame's own script (/email-frame.js) hands link clicks to the page. Mail cannot add
    // scripts of its own: the inherited policy refuses inline ones and the sandbox gives the
    // frame an opaque origin, so nothing it runs can reach the page.
    'allow-scripts',
    // A link the script does not take (a middle click, or a click before the script has run)
    // follows the document's target "_blank" and asks for a new window, which the shell hands
    // to the desktop's browser; without this token such links would silently do nothing.
    'allow-popups',
    // Whatever opens that way is a site of its own, not part of this message: it must not
    // inherit the sandbox (an opaque origin would break it), nor keep a tie to the app.
    'allow-popups-to-escape-sandbox',
  ];
  // Left out on purpose:
  // - allow-same-origin: the frame would share the page's origin, its storage and the shell's
  //   command channel; mail could then act as the app;
  // - allow-forms: no mail form submits from inside the app;
  // - allow-modals: alert/confirm/print from mail would block the app's window;
  // - allow-top-navigation (and its user-activation form): mail must never replace the app;
  // - allow-downloads, allow-pointer-lock, allow-presentation, allow-orientation-lock: nothing a
  //   message needs.
  return allowed.join(' ');
}

// "emf-", the digits of a random fraction in base 36, then the time in base 36.
export function newFrameId(): string {
  return `emf-${Math.random().toString(36).slice(2)}${Date.now().toString(36)}`;
}
