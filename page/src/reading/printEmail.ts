// The printable document of one message: logo, subject, the sender, recipients and date, then the
// body. It is printed from a frame of its own (print.ts) under its own policy, which lets nothing
// load but the logo and the mail's images. The HTML body is sanitised; every other text is escaped.
import type { Message } from '../../../types/dedi';
import { appName } from '../core/config';
import { translate } from '../core/locale';
import { mailDocumentPolicy, pageOrigin } from './frameDocument';
import { headerDate, recipientList } from './readingRules';
import { remoteContentAllowed } from './remoteContent';
import { sanitizeEmailHtml } from './sanitize';

export function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

const PRINT_STYLE = `
:root { color-scheme: light; }
html { background: #ffffff; }
body { font-family: -apple-system, BlinkMacSystemFont, sans-serif; max-width: 800px; margin: 40px auto; padding: 0 20px; color: #333; background: #ffffff; -webkit-print-color-adjust: exact; print-color-adjust: exact; }
.print-logo { display: block; height: 28px; margin-bottom: 24px; }
h1 { font-size: 22px; margin: 0 0 8px; color: #111; }
.meta { color: #666; font-size: 14px; border-bottom: 1px solid #eee; padding-bottom: 16px; margin-bottom: 24px; }
.body { font-size: 15px; line-height: 1.6; color: #222; }
.body img { max-width: 100%; }
@media print { body { margin: 0; max-width: none; } }
`;

type PrintableMessage = Pick<Partial<Message>, 'subject' | 'from' | 'to' | 'cc' | 'date' | 'htmlBody' | 'plainBody'>;

function metaLine(label: string, value: string): string {
  return `<div><strong>${escapeHtml(translate(label))}:</strong> ${escapeHtml(value)}</div>`;
}

function bodyHtml(message: PrintableMessage): string {
  if (typeof message.htmlBody === 'string' && message.htmlBody !== '') return sanitizeEmailHtml(message.htmlBody);
  return escapeHtml(message.plainBody ?? '').replace(/\n/g, '<br/>');
}

export function buildPrintDocument(
  message: PrintableMessage,
  origin: string = pageOrigin(),
  remoteImages: boolean = remoteContentAllowed(),
): string {
  const subject = message.subject || translate('Untitled');
  const logo = `${origin.replace(/\/+$/, '')}/img/logotype.svg`;
  const policy = mailDocumentPolicy({ images: [logo], remoteImages });
  const name = message.from?.name?.trim() ?? '';
  const address = message.from?.address?.trim() ?? '';
  const from = name && address ? `${name} <${address}>` : name || (address ? `<${address}>` : '');
  const lines = [metaLine('From', from), metaLine('To', recipientList(message.to))];
  if (Array.isArray(message.cc) && message.cc.length > 0) lines.push(metaLine('Cc', recipientList(message.cc)));
  lines.push(metaLine('Date', headerDate(message.date)));
  return [
    '<!DOCTYPE html>',
    `<html><head><meta http-equiv="Content-Security-Policy" content="${escapeHtml(policy)}">`,
    '<meta charset="utf-8">',
    `<title>${escapeHtml(subject)}</title>`,
    `<style>${PRINT_STYLE}</style>`,
    '</head><body>',
    `<img class="print-logo" src="${escapeHtml(logo)}" alt="${escapeHtml(appName())}">`,
    `<h1>${escapeHtml(subject)}</h1>`,
    `<div class="meta">${lines.join('')}</div>`,
    `<div class="body">${bodyHtml(message)}</div>`,
    '</body></html>',
  ].join('\n');
}
