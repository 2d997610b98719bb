const ENTITIES: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: ' ', '#39': "'" };

export function escapeHtml(text: string): string {
  return text
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}

export function plainToHtml(text: string): string {
  return escapeHtml(text).replace(/\r\n|\r|\n/g, '<br/>');
}

function decodeEntities(text: string): string {
  return text.replace(/&(#x[0-9a-f]+|#\d+|[a-z]+);/gi, (whole, name: string) => {
    const lower = name.toLowerCase();
    if (lower.startsWith('#x')) return String.fromCodePoint(parseInt(lower.slice(2), 16) || 32);
    if (lower.startsWith('#')) return String.fromCodePoint(parseInt(lower.slice(1), 10) || 32);
    return ENTITIES[lower] ?? whole;
  });
}

/** Readable text of an HTML body, for previews and search (not for display). */
export function htmlToText(html: string): string {
  return decodeEntities(
    html
      .replace(/<(script|style|head|title)\b[\s\S]*?<\/\1\s*>/gi, ' ')
      .replace(/<br\s*\/?>/gi, '\n')
      .replace(/<\/(p|div|tr|li|h[1-6]|table)\s*>/gi, '\n')
      .replace(/<[^>]*>/g, ' '),
  )
    .replace(/[ \t\f\v\u00a0]+/g, ' ')
    .replace(/ *\n[\s]*/g, '\n')
    .trim();
}

export function preview(plain: string, html: string, length = 180): string {
  const text = (plain.trim() ? plain : htmlToText(html)).replace(/\s+/g, ' ').trim();
  return text.length > length ? `${text.slice(0, length - 1).trimEnd()}…` : text;
}

/**
 * The `safe=1` form of a body: script-like content removed (script, iframe, object, embed, form elements,
 * event-handler attributes, javascript: addresses, meta refresh). The client still shows every body inside a
 * sandboxed frame; this is a second line of defence, not the boundary.
 */
export function safeHtml(html: string): string {
  return html
    .replace(/<(script|iframe|object|embed|applet|frame|frameset|noscript)\b[\s\S]*?<\/\1\s*>/gi, '')
    .replace(/<\/?(script|iframe|object|embed|applet|frame|frameset|form|base)\b[^>]*>/gi, '')
    .replace(/<meta\b[^>]*http-equiv[^>]*>/gi, '')
    .replace(/<[a-z][^>]*>/gi, safeTag);
}

/** One start tag without event handlers and without script addresses. Text between tags is left alone. */
function safeTag(tag: string): string {
  return tag
    .replace(/[\s/]+on[a-z]+\s*=\s*("[^"]*"|'[^']*'|[^\s>]+)/gi, '')
    .replace(
      /([\s/])(href|src|action|formaction|xlink:href|background)\s*=\s*("([^"]*)"|'([^']*)'|([^\s>]+))/gi,
      (whole, space: string, attr: string, _value: string, dq?: string, sq?: string, uq?: string) => {
        // Browsers ignore white space and control characters inside the scheme, and decode entities first.
        const target = decodeEntities(dq ?? sq ?? uq ?? '')
          .replace(/[\s\u0000-\u001f]/g, '')
          .toLowerCase();
        return /^(javascript|vbscript|data:text\/html)/.test(target) ? `${space}${attr}="#"` : whole;
      },
    );
}
