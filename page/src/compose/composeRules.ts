// The compose pane's rules, kept free of rendering: what a reply, forward or draft starts with,
// the quoted original, which signature goes in and how it is swapped, recipient tokens, the HTML
// that leaves the editor and the form a send posts.
import { peekComposeSignature } from '../api/cache';
import { currentLocale, tk, translate } from '../core/locale';
import type { ComposeMode } from '../core/titles';
import { chromeModeOf, escapeHtml, type ChromeMode } from '../reading/frameDocument';
import { emailDomain } from '../reading/links';
import { cleanQuoteHtml } from '../reading/cleanQuote';
import { formOf } from '../outbox/sendForm';
import type { SendFields } from '../outbox/types';

export type { SendFields } from '../outbox/types';

export { formOf };

export type { ComposeMode };

export interface Recipients {
  to: string;
  cc: string;
  bcc: string;
}

type Fields = Record<string, unknown>;

function fieldsOf(value: unknown): Fields {
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Fields) : {};
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

function isBlank(value: string | null | undefined): boolean {
  return value === null || value === undefined || value.trim() === '';
}

// Text for an attribute or element content: also the single quote, since quoted text may end up
// inside either kind of attribute quote.
function escapeText(value: string): string {
  return escapeHtml(value).replace(/'/g, '&#39;');
}

function lineBreaks(value: string): string {
  return value.replace(/\r\n|\r|\n/g, '<br/>');
}

// ---------------------------------------------------------------------------------------------
// Prefill.

// One address per entry: its `address`, or the entry itself when it is a text.
function addressOf(entry: unknown): string {
  if (typeof entry === 'string') return entry.trim();
  return text(fieldsOf(entry).address).trim();
}

function addressList(value: unknown): string[] {
  if (Array.isArray(value)) return value.map(addressOf).filter((a) => a !== '');
  const single = addressOf(value);
  return single === '' ? [] : [single];
}

function joinAddresses(value: unknown): string {
  return addressList(value).join(', ');
}

function sameAddress(a: string, b: string): boolean {
  return a.trim().toLowerCase() === b.trim().toLowerCase();
}

// Each address once, in order, leaving out the ones in `skip` (compared without letter case).
function distinct(addresses: readonly string[], skip: readonly string[]): string[] {
  const out: string[] = [];
  for (const address of addresses) {
    if (skip.some((s) => sameAddress(s, address)) || out.some((o) => sameAddress(o, address))) continue;
    out.push(address);
  }
  return out;
}

// Where the sender asked replies to go: the message's Reply-To, else its details' one.
function replyToOf(p: Fields): string[] {
  const own = addressList(p.replyTo);
  if (own.length > 0) return own;
  return addressList(fieldsOf(p.details).replyTo);
}

// `ownAddresses`: the user's own addresses (every signed-in mailbox), left out of a reply to all.
export function prefillCompose(
  mode: string,
  prefill: unknown,
  ownAddresses: readonly string[] = [],
): Recipients & { subject: string } {
  const p = fieldsOf(prefill);
  const subject = text(p.subject);
  const replyTo = replyToOf(p);
  const sender = replyTo.length > 0 ? replyTo : addressList(p.from);
  switch (mode) {
    case 'draft':
      return {
        to: joinAddresses(p.to) || text(p.toRecipients),
        cc: text(p.ccRecipients),
        bcc: text(p.bccRecipients),
        subject,
      };
    case 'reply':
      return { to: sender.join(', '), cc: '', bcc: '', subject: `Re: ${subject}` };
    case 'reply_all': {
      // Everyone once: the sender (or where they asked replies to go) and the other recipients in
      // To, the copies in Cc, the user's own addresses in neither.
      let to = distinct([...sender, ...addressList(p.to)], ownAddresses);
      let cc = distinct(addressList(p.cc), [...ownAddresses, ...to]);
      if (to.length === 0) [to, cc] = [cc, []];
      return { to: to.join(', '), cc: cc.join(', '), bcc: '', subject: `Re: ${subject}` };
    }
    case 'forward':
      return { to: '', cc: '', bcc: '', subject: `Fwd: ${subject}` };
    default:
      return { to: joinAddresses(p.to), cc: joinAddresses(p.cc), bcc: '', subject };
  }
}

const TITLES: Readonly<Record<string, string>> = {
  new: tk('New Message'),
  reply: tk('Reply'),
  reply_all: tk('Reply All'),
  forward: tk('Forward'),
  draft: tk('Edit Draft'),
};

export function composeTitle(mode: string): string {
  return translate(Object.prototype.hasOwnProperty.call(TITLES, mode) ? TITLES[mode]! : tk('New Message'));
}

// ---------------------------------------------------------------------------------------------
// People and dates in quotes.

export function formatPerson(person: unknown): string {
  if (typeof person === 'string') return person;
  const p = fieldsOf(person);
  const display = text(p.display).trim();
  if (display) return display;
  const name = text(p.name).trim();
  const address = text(p.address).trim();
  if (name && address) return `${name} <${address}>`;
  return address || name;
}

export function formatQuoteDate(date: unknown, locale: string): string {
  if (date === null || date === undefined || date === '') return '';
  const parsed =
    date instanceof Date ? date : typeof date === 'string' || typeof date === 'number' ? new Date(date) : null;
  if (parsed === null || Number.isNaN(parsed.getTime())) return String(date);
  try {
    return parsed.toLocaleString(locale, {
      weekday: 'short',
      month: 'short',
      day: 'numeric',
      year: 'numeric',
      hour: 'numeric',
      minute: '2-digit',
    });
  } catch {
    return parsed.toISOString();
  }
}

// ---------------------------------------------------------------------------------------------
// The original's body for quoting.

export function quotedBody(message: unknown): { html: string; chrome: ChromeMode } | null {
  const m = fieldsOf(message);
  const htmlBody = text(m.htmlBody);
  if (!isBlank(htmlBody)) {
    // The editor is part of the app's page: only what stays inside the quote goes in, and remote
    // images only as the reader allows them for the original's sender.
    const from = m.from as { address?: unknown } | null | undefined;
    const html = cleanQuoteHtml(htmlBody, { sender: typeof from?.address === 'string' ? from.address : null });
    if (!isBlank(html)) return { html, chrome: chromeModeOf(html) };
    // Nothing of the HTML survived cleaning: the plain body, when there is one, is quoted instead.
  }
  const plain = (typeof m.plainBody === 'string' ? m.plainBody : text(m.body)).trim();
  if (plain === '') return null;
  return { html: lineBreaks(escapeText(plain)), chrome: 'adaptive' };
}

const MUTED = 'margin:0;color:#6b7280';
const QUOTE_STYLE = 'margin:0 0 0 0.8ex;border-left:3px solid #ccc;padding-left:1ex';

function headerLine(label: string, value: string, extraStyle = ''): string {
  return `<div style="${MUTED}${extraStyle}"><b>${escapeText(label)}</b>: ${escapeText(value)}</div>`;
}

export function buildQuote(mode: string, message: unknown): string {
  const m = fieldsOf(message);
  const date = formatQuoteDate(m.date, currentLocale());
  const from = formatPerson(m.from);
  const body = quotedBody(message);
  const designed = body?.chrome === 'designed' ? ' email-quote--designed' : '';
  if (mode === 'reply' || mode === 'reply_all') {
    if (body === null) return '';
    const attribution = translate('On {date}, {from} wrote:', { date, from });
    return (
      `<div class="quote-attribution" style="margin:0 0 4px;color:#6b7280">${escapeText(attribution)}</div>` +
      `<blockquote class="email-quote${designed}" style="${QUOTE_STYLE}">${body.html}</blockquote>`
    );
  }
  if (mode === 'forward') {
    // The header says what was forwarded even when the original had no body.
    const to = (Array.isArray(m.to) ? m.to : []).map(formatPerson).filter((p) => p !== '');
    return (
      `<div class="forward-header" style="margin:0 0 8px;color:#6b7280;">` +
      `<div style="${MUTED}"><b>${escapeText(translate('---------- Forwarded message ----------'))}</b></div>` +
      headerLine(translate('From'), from) +
      headerLine(translate('Date'), date) +
      headerLine(translate('Subject'), text(m.subject)) +
      headerLine(translate('To'), to.join(', '), ';margin-bottom:8px;') +
      `</div>` +
      `<div class="forward-body${designed}" style="${QUOTE_STYLE}">${body?.html ?? ''}</div>`
    );
  }
  return '';
}

// ---------------------------------------------------------------------------------------------
// Signatures.

export const SIGNATURE_PREVIEW_CHARS = 60;

// The signature's markup as it enters the editor. Signatures are the user's own markup, but they
// come from the service like mail does, so they pass the same cleaning as quotes.
function signatureContent(signature: string): string {
  // The user's own: its images show as written.
  return `-- <br/>${cleanQuoteHtml(lineBreaks(signature), { remoteImages: true })}`;
}

export function signatureBlock(signature: string): string {
  return `<br/><br/><div class="compose-signature">${signatureContent(signature)}</div>`;
}

export function hasExternalRecipients(r: Recipients, userEmail: string | null | undefined): boolean {
  const own = emailDomain(userEmail ?? '');
  if (own === null) return false;
  for (const field of [r.to, r.cc, r.bcc]) {
    for (const part of (field ?? '').split(/[,;]/)) {
      const trimmed = part.trim();
      if (trimmed === '') continue;
      const domain = emailDomain(trimmed);
      if (domain !== null && domain !== own) return true;
    }
  }
  return false;
}

export function pickComposeSignature(external: boolean): string | null {
  return peekComposeSignature({ external });
}

export function initialEditorContent(mode: string, signature: string | null, quote: string): string {
  const block = isBlank(signature) ? '' : signatureBlock(signature!);
  if (mode === 'reply' || mode === 'reply_all' || mode === 'forward') {
    return `<div><br></div>${block}${quote ? `<div><br></div>${quote}` : ''}`;
  }
  return block;
}

// The classes the pane itself writes into the editor, which a reopened draft keeps.
const EDITOR_CLASSES = [
  'quote-attribution',
  'email-quote',
  'email-quote--designed',
  'forward-header',
  'forward-body',
  'compose-signature',
];

export function draftEditorContent(draft: unknown): string {
  const d = fieldsOf(draft);
  const html = text(d.htmlBody);
  // The user's own mail: its images show as written.
  if (!isBlank(html)) return cleanQuoteHtml(html, { keepClasses: EDITOR_CLASSES, remoteImages: true });
  const plain = text(d.plainBody);
  if (plain === '') return '';
  return escapeHtml(plain).replace(/\r?\n/g, '<br/>');
}

export function isUntouched(html: string, baseline: string | null): boolean {
  if (html.trim() === '' || html === '<br>' || html === '<div><br></div>') return true;
  return baseline !== null && html === baseline;
}

// A choice in the signature list after the body was edited: the signature block is swapped in
// place, removed, or added at the end; the rest of the editor is left alone.
export function applySignatureChoice(editor: HTMLElement, signature: string): void {
  const existing = editor.querySelector('.compose-signature');
  if (existing) {
    if (isBlank(signature)) existing.remove();
    else existing.innerHTML = signatureContent(signature);
    return;
  }
  if (!isBlank(signature)) editor.insertAdjacentHTML('beforeend', signatureBlock(signature));
}

export function signaturePreview(body: string): string {
  return (body ?? '').replace(/\s+/g, ' ').trim().slice(0, SIGNATURE_PREVIEW_CHARS);
}

export function templatePreview(template: unknown): string {
  const t = fieldsOf(template);
  const subject = text(t.subject);
  if (!isBlank(subject)) return subject;
  return text(t.body).slice(0, SIGNATURE_PREVIEW_CHARS);
}

// ---------------------------------------------------------------------------------------------
// Recipient fields.

function lastSeparator(value: string): number {
  return Math.max(value.lastIndexOf(','), value.lastIndexOf(';'));
}

export function recipientToken(value: string): string {
  return value.slice(lastSeparator(value) + 1).trim();
}

export function replaceRecipientToken(value: string, s: { name?: string; email: string }): string {
  const at = lastSeparator(value);
  const kept = at >= 0 ? `${value.slice(0, at + 1).trimEnd()} ` : '';
  const name = (s.name ?? '').trim();
  const chosen = name ? `${name} <${s.email}>` : s.email;
  return `${kept}${chosen}, `;
}

// ---------------------------------------------------------------------------------------------
// Outgoing HTML.

// The dark theme's text colour: pasted text carries it inline and would be near-invisible on a
// recipient's white page.
const THEME_TEXT = 'f2f6f8';
const MARGIN_PROPERTIES = new Set(['margin', 'margin-top', 'margin-bottom', 'margin-block']);

function twoHex(n: number): string {
  const clamped = Math.min(255, Math.max(0, Math.round(n)));
  return clamped.toString(16).padStart(2, '0');
}

// A colour as six lower-case hex digits where it can be read that way; anything else as given.
export function normalizeColor(value: string): string {
  let c = value.trim().toLowerCase();
  const first = c.charAt(0);
  if ((first === '"' || first === "'") && c.length >= 2 && c.endsWith(first)) c = c.slice(1, -1).trim();
  const hex = /^#?([0-9a-f]{3}|[0-9a-f]{6})$/.exec(c);
  if (hex) {
    const digits = hex[1]!;
    return digits.length === 3 ? [...digits].map((d) => d + d).join('') : digits;
  }
  if (/^rgba?\(/.test(c)) {
    const numbers = c.match(/-?\d*\.?\d+/g) ?? [];
    if (numbers.length >= 3)
      return numbers
        .slice(0, 3)
        .map((n) => twoHex(Number(n)))
        .join('');
  }
  return c;
}

// Declarations split on semicolons outside brackets and quotes, so a data: URL's ";base64" stays
// in one piece.
function declarations(style: string): string[] {
  const out: string[] = [];
  let depth = 0;
  let quote = '';
  let start = 0;
  for (let i = 0; i < style.length; i++) {
    const ch = style[i];
    if (quote) {
      if (ch === quote) quote = '';
    } else if (ch === '"' || ch === "'") quote = ch;
    else if (ch === '(') depth++;
    else if (ch === ')') depth = Math.max(0, depth - 1);
    else if (ch === ';' && depth === 0) {
      out.push(style.slice(start, i));
      start = i + 1;
    }
  }
  out.push(style.slice(start));
  return out.map((d) => d.trim()).filter((d) => d !== '');
}

function propertyOf(declaration: string): string {
  const colon = declaration.indexOf(':');
  return (colon < 0 ? declaration : declaration.slice(0, colon)).trim().toLowerCase();
}

function valueOf(declaration: string): string {
  const colon = declaration.indexOf(':');
  return colon < 0 ? '' : declaration.slice(colon + 1);
}

function cleanStyle(element: Element): void {
  const style = element.getAttribute('style');
  if (style === null) return;
  const kept = declarations(style).filter(
    (d) => !(propertyOf(d) === 'color' && normalizeColor(valueOf(d)) === THEME_TEXT),
  );
  if (kept.length === 0) element.removeAttribute('style');
  else element.setAttribute('style', kept.join('; '));
}

function giveParagraphMargin(element: Element): void {
  const style = element.getAttribute('style');
  if (style === null || style.trim() === '') {
    element.setAttribute('style', 'margin: 0');
    return;
  }
  if (declarations(style).some((d) => MARGIN_PROPERTIES.has(propertyOf(d)))) return;
  element.setAttribute('style', `${style.replace(/[;\s]+$/, '')}; margin: 0`);
}

export function cleanOutgoingHtml(html: string): string {
  if (isBlank(html)) return html;
  // An inert document: nothing in the HTML loads or runs while it is parsed.
  const doc = new DOMParser().parseFromString('<div id="__compose_root"></div>', 'text/html');
  const root = doc.getElementById('__compose_root')!;
  root.innerHTML = html;
  for (const element of root.querySelectorAll('*')) {
    cleanStyle(element);
    const tag = element.tagName.toLowerCase();
    if (tag === 'font') {
      const color = element.getAttribute('color');
      if (color !== null && normalizeColor(color) === THEME_TEXT) element.removeAttribute('color');
    } else if (tag === 'p') {
      giveParagraphMargin(element);
    }
  }
  return root.innerHTML;
}

// ---------------------------------------------------------------------------------------------
// Sending.

export interface SendInput extends Recipients {
  subject: string;
  /** The editor's plain text. */
  body: string;
  /** The editor's HTML as it is; cleaned here. */
  editorHtml: string;
  mode: string;
  /** The folder the list shows. */
  folder: string;
  /** The original (replies, forwards) or the draft record; its uid, folder and messageId are read. */
  prefill: unknown;
  files: readonly File[];
}

function present(value: unknown): string | null {
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  if (typeof value === 'string' && value !== '') return value;
  return null;
}

// The send form's text fields, in the service's order.

export function sendFields(input: Omit<SendInput, 'files'>): SendFields {
  const p = fieldsOf(input.prefill);
  const fields: SendFields = [
    ['to', input.to],
    ['cc', input.cc],
    ['bcc', input.bcc],
    ['subject', input.subject],
    ['body', input.body],
    ['quoted_html', ''],
    ['html_body', cleanOutgoingHtml(input.editorHtml)],
    ['mode', input.mode === 'draft' ? 'new' : input.mode],
    ['folder', input.folder],
  ];
  const originalUid = present(p.uid);
  if (originalUid !== null) fields.push(['original_uid', originalUid]);
  const originalFolder = present(p.folder);
  if (originalFolder !== null) fields.push(['original_folder', originalFolder]);
  const inReplyTo = present(p.messageId);
  if (inReplyTo !== null) fields.push(['in_reply_to', inReplyTo]);
  return fields;
}

// The form for api.sendMessage: the text fields, then one attachments[] entry per file in list
// order; it goes as multipart when files are attached.
export function sendForm(input: SendInput): FormData {
  return formOf(sendFields(input), input.files);
}
