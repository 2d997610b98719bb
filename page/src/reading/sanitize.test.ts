import { describe, expect, it, vi } from 'vitest';
import { sanitizeEmailHtml } from './sanitize';

const DROPPED = [
  'script',
  'iframe',
  'object',
  'embed',
  'applet',
  'form',
  'input',
  'button',
  'textarea',
  'select',
  'frame',
  'frameset',
  'base',
  'link',
  'meta',
  'svg',
  'math',
  'template',
];
const URL_ATTRIBUTES = ['href', 'src', 'action', 'background', 'cite'];
const CONTROL_AND_SPACE = /[\u0000-\u0020\u007f]/g;

// Parses the output the way the page will when it inserts it, then looks for anything that could
// run: a dropped element, an event handler or a script-capable URL.
function reparse(html: string): Document {
  const doc = document.implementation.createHTMLDocument('');
  doc.body.innerHTML = html;
  return doc;
}

function dangers(html: string): string[] {
  const found: string[] = [];
  const doc = reparse(html);
  for (const element of doc.body.querySelectorAll('*')) {
    const tag = element.localName;
    if (DROPPED.includes(tag) || element.namespaceURI !== 'http://www.w3.org/1999/xhtml') found.push(`<${tag}>`);
    for (const { name, value } of Array.from(element.attributes)) {
      const lower = name.toLowerCase();
      if (lower.startsWith('on') || ['srcdoc', 'ping', 'formaction'].includes(lower)) found.push(`${tag}[${name}]`);
      if (!URL_ATTRIBUTES.includes(lower)) continue;
      const compact = value.replace(CONTROL_AND_SPACE, '').toLowerCase();
      const imageData = (lower === 'src' || lower === 'background') && compact.startsWith('data:image/');
      if (/^(java|vb|live)script:|^data:/.test(compact) && !imageData) found.push(`${tag}[${name}=${value}]`);
    }
  }
  return found;
}

type Row = [name: string, input: string, gone: string[], kept?: string];

// Known vectors from the public cheat sheets (OWASP's filter evasion sheet, the mutation XSS papers
// and the DOMPurify bypasses that followed them). `gone` must not appear in the output at all.
const VECTORS: Row[] = [
  ['script', '<p>a</p><script>alert(1)</script>', ['<script', 'alert']],
  ['script in mixed case', '<ScRiPt>alert(1)</sCrIpT><p>a</p>', ['script', 'alert']],
  ['external script', '<SCRIPT SRC=//evil.test/xss.js></SCRIPT>', ['script', 'evil.test']],
  ['split script tag', '<scr<script>ipt>alert(1)</script>', ['<script']],
  ['img onerror', '<img src=x onerror=alert(1)>', ['onerror', 'alert'], 'img[src="x"]'],
  ['upper-case handler names', '<DIV ONCLICK="alert(1)" OnMouseOver=alert(2)>x</DIV>', ['alert'], 'div'],
  ['handler after a slash', '<img/src="x"/onerror=alert(1)>', ['alert']],
  ['svg onload', '<svg onload=alert(1)><circle r=5 /></svg>', ['svg', 'circle', 'alert']],
  ['script inside svg', '<svg><script>alert(1)</script></svg><p>a</p>', ['script', 'alert']],
  ['svg link to javascript', '<svg><a xlink:href="javascript:alert(1)"><text>x</text></a></svg>', ['javascript']],
  [
    'math mglyph style mutation',
    '<math><mtext><table><mglyph><style><!--</style><img title="--&gt;&lt;/mglyph&gt;&lt;img&Tab;src=1&Tab;onerror=alert(1)&gt;">',
    ['onerror', 'alert', 'math', 'mglyph'],
  ],
  [
    'form and math namespace confusion',
    '<form><math><mtext></form><form><mglyph><style></math><img src onerror=alert(1)>',
    ['onerror', 'alert', 'form', 'math'],
  ],
  [
    'noscript breakout',
    '<noscript><p title="</noscript><img src=x onerror=alert(1)>"></noscript>',
    ['onerror', 'alert'],
  ],
  ['xmp breakout', '<xmp><p title="</xmp><img src=x onerror=alert(1)>"></xmp>', ['onerror', 'alert']],
  [
    'style breakout through an attribute',
    '<style><a title="</style><img src=x onerror=alert(1)>"></style>',
    ['onerror', 'alert'],
  ],
  ['markup inside style', '<style><img src=x onerror=alert(1)></style><p>a</p>', ['onerror', 'alert']],
  ['style inside svg', '<svg><style><img src=x onerror=alert(1)></style></svg>', ['onerror', 'alert']],
  ['javascript href', '<a href="javascript:alert(1)">x</a>', ['javascript', 'href'], 'a'],
  ['javascript in mixed case', '<a href="JaVaScRiPt:alert(1)">x</a>', ['javascript', 'href']],
  [
    'javascript as decimal entities',
    '<a href="&#106;&#97;&#118;&#97;&#115;&#99;&#114;&#105;&#112;&#116;&#58;alert(1)">x</a>',
    ['href'],
  ],
  [
    'javascript as hex entities without semicolons',
    '<a href="&#x6A&#x61&#x76&#x61&#x73&#x63&#x72&#x69&#x70&#x74&#x3A;alert(1)">x</a>',
    ['href'],
  ],
  ['named colon entity', '<a href="javascript&colon;alert(1)">x</a>', ['href']],
  ['tab inside the scheme', '<img src="jav&#x09;ascript:alert(1)">', ['javascript', 'src']],
  ['newline inside the scheme', '<a href="java&#x0A;script:alert(1)">x</a>', ['href']],
  ['carriage return inside the scheme', '<a href="java&#x0D;script:alert(1)">x</a>', ['href']],
  ['leading control characters', '<a href=" &#14;  javascript:alert(1)">x</a>', ['href']],
  ['delete character inside the scheme', '<a href="java&#x7F;script:alert(1)">x</a>', ['href']],
  [
    'data:text/html link',
    '<a href="data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==">x</a>',
    ['data:', 'href'],
  ],
  ['data:text/html image', '<img src="data:text/html,<script>alert(1)</script>">', ['data:', 'alert']],
  ['data:text/html image without markup', '<img src="data:text/html;base64,PHNjcmlwdD4=">', ['data:']],
  ['image from an ftp address', '<img src="ftp://files.test/a.png">', ['ftp:'], 'img'],
  ['vbscript', '<a href="vbscript:msgbox(1)">x</a>', ['vbscript']],
  ['javascript background', '<table background="javascript:alert(1)"><tr><td>x</td></tr></table>', ['javascript']],
  ['javascript cite', '<blockquote cite="javascript:alert(1)">q</blockquote>', ['javascript'], 'blockquote'],
  ['unknown scheme', '<a href="callto:123">x</a>', ['callto']],
  ['iframe srcdoc', '<iframe srcdoc="&lt;script&gt;alert(1)&lt;/script&gt;"></iframe>', ['iframe', 'srcdoc']],
  ['srcdoc on another element', '<div srcdoc="&lt;b&gt;x">y</div>', ['srcdoc'], 'div'],
  ['iframe', '<iframe src="https://evil.test/"></iframe><p>a</p>', ['iframe', 'evil.test']],
  ['formaction', '<button formaction="javascript:alert(1)">go</button>', ['button', 'formaction', 'go']],
  ['formaction outside a form control', '<a href="/x" formaction="javascript:alert(1)">x</a>', ['formaction']],
  [
    'form with a javascript action',
    '<form action="javascript:alert(1)"><input type="submit" value="Send"><textarea>t</textarea></form>',
    ['form', 'input', 'textarea', 'javascript', 'Send'],
  ],
  ['meta refresh', '<meta http-equiv="refresh" content="0;url=javascript:alert(1)"><p>a</p>', ['meta', 'refresh']],
  ['base href', '<base href="javascript:alert(1)//"><a href="x">x</a>', ['base', 'javascript']],
  ['link to a style sheet', '<link rel="stylesheet" href="https://evil.test/x.css"><p>a</p>', ['link', 'evil.test']],
  ['object', '<object data="javascript:alert(1)">fallback</object>', ['object', 'javascript', 'fallback']],
  ['embed', '<embed src="javascript:alert(1)">', ['embed', 'javascript']],
  ['applet', '<applet code="X.class">inside</applet>', ['applet', 'inside']],
  ['frameset', '<frameset onload=alert(1)><frame src="javascript:alert(1)"></frameset>', ['frame', 'alert']],
  ['template', '<template><img src=x onerror=alert(1)></template><p>a</p>', ['template', 'onerror']],
  ['select with an image', '<select><option><img src=x onerror=alert(1)></option></select>', ['select', 'alert']],
  ['ping', '<a href="https://ok.test/" ping="https://tracker.test/">x</a>', ['ping', 'tracker.test'], 'a[href]'],
  ['quote breakout', '<img """><script>alert(1)</script>">', ['script', 'alert']],
  ['backtick as quote', '<img src=`x`onerror=alert(1)>', [], 'img'],
  ['closing tag in a title', '<a title="&quot;&gt;&lt;/a&gt;&lt;script&gt;alert(1)&lt;/script&gt;">x</a>', ['<script']],
  ['comment hiding markup', '<!--<img src=x onerror=alert(1)>--><p>a</p>', ['onerror']],
  ['comment closed early', '<!-- --!><img src=x onerror=alert(1)> --><p>a</p>', ['onerror']],
  ['empty comment', '<!--><img src=x onerror=alert(1)>--><p>a</p>', ['onerror']],
  ['processing instruction', '<?xml-stylesheet?><img src=x onerror=alert(1)>', ['onerror']],
  ['conditional comment', '<!--[if gte IE 4]><script>alert(1)</script><![endif]--><p>a</p>', ['script']],
];

// What must come through unchanged: the markup a mail needs, written as the parser writes it back.
const KEPT: [name: string, html: string][] = [
  ['a plain link', '<a href="https://example.test/a?b=1&amp;c=2">link</a>'],
  ['a mailto link', '<a href="mailto:ada@corvane.test">mail</a>'],
  ['a tel link', '<a href="tel:+15550100">call</a>'],
  ['a cid image', '<img src="cid:part1@corvane.test" alt="logo">'],
  ['a data:image/png image', '<img src="data:image/png;base64,iVBORw0KGgo=">'],
  ['a relative link', '<a href="/relative/path?x=1">rel</a>'],
  ['an anchor link', '<a href="#part-2">jump</a>'],
  [
    'a table with bgcolor and inline style',
    '<table bgcolor="#ffeecc" style="width: 100%"><tbody><tr><td style="color: red" valign="top">cell</td></tr></tbody></table>',
  ],
  [
    'images as cell backgrounds',
    '<table><tbody><tr><td background="data:image/png;base64,iVBORw0KGgo=">a</td><td background="https://img.test/b.png">b</td></tr></tbody></table>',
  ],
  ['a quote source', '<blockquote cite="https://example.test/src">q</blockquote>'],
  ['a style element first', '<style>.x { color: red; }</style><p class="x">styled</p>'],
];

describe('sanitizeEmailHtml', () => {
  it.each(VECTORS)('removes %s', (_name, input, gone, kept) => {
    const output = sanitizeEmailHtml(input);
    expect(dangers(output)).toEqual([]);
    for (const text of gone) expect(output.toLowerCase()).not.toContain(text.toLowerCase());
    if (kept !== undefined) expect(reparse(output).body.querySelector(kept)).not.toBeNull();
    // Mutation XSS shows as a change when the output is parsed and cleaned a second time.
    expect(sanitizeEmailHtml(output)).toBe(output);
  });

  it.each(KEPT)('keeps %s', (_name, html) => {
    expect(sanitizeEmailHtml(html)).toBe(html);
  });

  it('keeps the text of unknown elements and drops the listed ones with everything inside', () => {
    const output = sanitizeEmailHtml(
      '<p><o:p>office</o:p><custom-box>boxed</custom-box></p><form><p>in a form</p></form><select><option>chosen</option></select>',
    );
    const text = reparse(output).body.textContent;
    expect(text).toContain('office');
    expect(text).toContain('boxed');
    expect(text).not.toContain('in a form');
    expect(text).not.toContain('chosen');
  });

  it('keeps the CSS of a style element wrapped in a comment', () => {
    const style = reparse(
      sanitizeEmailHtml('<style><!-- .x { color: red; } --></style><p class="x">y</p>'),
    ).body.querySelector('style');
    expect(style?.textContent?.trim()).toBe('.x { color: red; }');
  });

  it('gives body markup for a whole document, keeping the style of its head', () => {
    const output = sanitizeEmailHtml(
      '<!DOCTYPE html><html><head><meta charset="utf-8"><base href="https://evil.test/"><style>p { margin: 0; }</style>' +
        '</head><body bgcolor="#000"><p>Hello <b>there</b></p></body></html>',
    );
    expect(output).toBe('<style>p { margin: 0; }</style><p>Hello <b>there</b></p>');
  });

  it('gives empty text for empty input and for input it cannot read', () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(sanitizeEmailHtml('')).toBe('');
    expect(log).not.toHaveBeenCalled();
    const unreadable = {
      toString(): string {
        throw new Error('unreadable');
      },
    };
    expect(sanitizeEmailHtml(unreadable as unknown as string)).toBe('');
    expect(log).toHaveBeenCalledTimes(1);
    expect(log.mock.calls[0]?.[0]).toMatch(/^velmora: could not sanitise a message body/);
    log.mockRestore();
  });
});
