import { describe, expect, it } from 'vitest';
import {
  FRAME_MESSAGE_TYPE,
  adaptCssForDark,
  adaptForDark,
  bodyTextOf,
  chromeModeOf,
  frameDocument,
  framePalette,
  frameSandbox,
  newFrameId,
  type ChromeMode,
} from './frameDocument';

describe('chromeModeOf', () => {
  const cases: [string, string, ChromeMode][] = [
    ['an empty body', '', 'adaptive'],
    ['a blank body', '  \n\t ', 'adaptive'],
    [
      'the plain-text-email word, even with tables and a background',
      '<div class="plain-text-email"><table bgcolor="#fff"><tr><td style="background:#eee">x</td></tr></table></div>',
      'adaptive',
    ],
    ['the empty-message word', '<div class="empty-message"><img src="x.png"></div>', 'adaptive'],
    ['the marker only as a whole word', '<table class="plain-text-emails"><tr><td>x</td></tr></table>', 'designed'],
    ['bgcolor on a cell', '<p>Hi <span><font bgcolor = "#ffeecc">x</font></span></p>', 'designed'],
    ['BGCOLOR in capitals', '<P BGCOLOR=white>x</P>', 'designed'],
    ['a background colour in a style attribute', '<div style="background-color: #f4f4f4">x</div>', 'designed'],
    ['a background after a semicolon', '<div style="padding:4px;background:url(a.png)">x</div>', 'designed'],
    ['a background in a style rule', '<p>x</p><span>{background:#fff}</span>', 'designed'],
    ['background: transparent', '<div style="background: transparent">x</div>', 'adaptive'],
    ['background-color:none', '<div style="background-color:none;">x</div>', 'adaptive'],
    [
      'background: inherit, initial, unset',
      '<a style="background:inherit">a</a><span style="background:unset">b</span>',
      'adaptive',
    ],
    ['rgba(0,0,0,0)', '<div style="background-color: rgba(0,0,0,0)">x</div>', 'adaptive'],
    ['rgba(0, 0, 0, 0.0) with spaces', '<div style="background: rgba(0, 0, 0, 0.0)">x</div>', 'adaptive'],
    ['rgba(0,0,0,0.5) paints', '<div style="background: rgba(0,0,0,0.5)">x</div>', 'designed'],
    ['a word ending in background is no declaration', '<p data-x="mybackground:red">x</p>', 'adaptive'],
    ['an img element', '<p>Photo:</p><img src="https://x.test/a.png">', 'designed'],
    ['a style element', '<style>p{font-weight:bold}</style><p>x</p>', 'designed'],
    ['a table', '<table><tr><td>x</td></tr></table>', 'designed'],
    [
      'paragraphs, links and spans',
      '<p>Hello <a href="https://x.test">there</a></p><p><span>Bye</span></p>',
      'adaptive',
    ],
    ['a tag that only starts like a design element', '<track><thx>x</thx>', 'adaptive'],
  ];
  it.each(cases)('%s', (_name, body, mode) => {
    expect(chromeModeOf(body)).toBe(mode);
  });
});

describe('bodyTextOf', () => {
  const cases: [string, { htmlBody?: string; plainBody?: string }, string][] = [
    ['the html body first', { htmlBody: '<p>a</p>', plainBody: 'b' }, '<p>a</p>'],
    ['the plain body when html is empty', { htmlBody: '', plainBody: 'a & b\nc' }, 'a &amp; b<br/>c'],
    ['the plain body when html is blank', { htmlBody: '  \n', plainBody: 'x' }, 'x'],
    [
      'escapes markup and quotes',
      { plainBody: 'if a<b && "c">d\n\nend' },
      'if a&lt;b &amp;&amp; &quot;c&quot;&gt;d<br/><br/>end',
    ],
    ['nothing at all', {}, ''],
  ];
  it.each(cases)('%s', (_name, message, text) => {
    expect(bodyTextOf(message)).toBe(text);
  });
});

describe('adaptCssForDark', () => {
  const cases: [string, string][] = [
    ['color:#333', 'color: inherit'],
    ['color:#3333', 'color:#3333'],
    ['color:#334', 'color:#334'],
    ['COLOR : #000000 ;', 'color: inherit ;'],
    ['color:#000', 'color: inherit'],
    ['color: #111', 'color: inherit'],
    ['color:#111111', 'color: inherit'],
    ['color:#222', 'color: inherit'],
    ['color:#222222', 'color: inherit'],
    ['color:#333333', 'color: inherit'],
    ['color:#1A1A1A', 'color: inherit'],
    ['color:#111827', 'color: inherit'],
    ['color:#1f2937', 'color: inherit'],
    ['color:#1f2938', 'color:#1f2938'],
    ['border-color:#333', 'border-color: inherit'],
    ['color: rgb(0, 0, 0)', 'color: inherit'],
    ['color:rgb( 0,0 ,0 )', 'color: inherit'],
    ['color: rgba(0,0,0,1)', 'color: inherit'],
    ['color: rgba(0,0,0,1.0)', 'color: inherit'],
    ['color: rgba(0, 0, 0, 1.)', 'color: inherit'],
    ['color: rgba(0,0,0,1.000)', 'color: inherit'],
    ['color: rgba(0,0,0,0.5)', 'color: rgba(0,0,0,0.5)'],
    ['color: rgb(0,0,1)', 'color: rgb(0,0,1)'],
    ['color:black', 'color: inherit'],
    ['color: Black;', 'color: inherit;'],
    ['color:blackish', 'color:blackish'],
    ['bgcolor:#000', 'bgcolor:#000'],
    ['color:#fff', 'color:#fff'],
    ['.x{color:#000}p{border-color:black}', '.x{color: inherit}p{border-color: inherit}'],
  ];
  it.each(cases)('%s', (input, output) => {
    expect(adaptCssForDark(input)).toBe(output);
  });
});

describe('adaptForDark', () => {
  const cases: [name: string, html: string, adapted: string][] = [
    [
      'style attributes',
      '<p style="color:#333;margin:0">a</p><span style="color: #222">b</span>',
      '<p style="color: inherit;margin:0">a</p><span style="color: inherit">b</span>',
    ],
    [
      'a style element',
      '<style>.x{color:#000}</style><p class="x">t</p>',
      '<style>.x{color: inherit}</style><p class="x">t</p>',
    ],
    [
      'visible text',
      '<p>Write color:black or color: #333 in your CSS</p>',
      '<p>Write color:black or color: #333 in your CSS</p>',
    ],
    [
      'link addresses and titles',
      '<a href="https://x.test/?q=color:black" title="color:#000">color:#111</a>',
      '<a href="https://x.test/?q=color:black" title="color:#000">color:#111</a>',
    ],
    ['nothing to change', '<p style="color:#fff">a</p>', '<p style="color:#fff">a</p>'],
    ['empty', '', ''],
  ];
  it.each(cases)('%s', (_name, html, adapted) => {
    expect(adaptForDark(html)).toBe(adapted);
  });
});

describe('framePalette', () => {
  const themeVars: Record<string, string> = {
    '--color-surface': ' #0b141b ',
    '--color-foreground': '#f2f6f8',
    '--color-accent': '#67bdd4',
    '--color-muted': '#a7b5be',
  };
  const fromTheme = (name: string) => themeVars[name] ?? '';
  const empty = () => '';

  it('an adaptive body takes the theme colours read from the root, or the fixed ones when empty', () => {
    const body = { htmlBody: '<p style="color:#333">hi</p>' };
    expect(framePalette(body, 'dark', fromTheme)).toEqual({
      chrome: 'adaptive',
      background: '#0b141b',
      color: '#f2f6f8',
      accent: '#67bdd4',
      muted: '#a7b5be',
      colorScheme: 'dark',
      bodyHtml: '<p style="color: inherit">hi</p>',
    });
    expect(framePalette(body, 'dark', empty)).toMatchObject({
      background: '#111E27',
      color: '#F2F6F8',
      accent: '#67BDD4',
      muted: '#A7B5BE',
      colorScheme: 'dark',
    });
    expect(framePalette(body, 'light', empty)).toEqual({
      chrome: 'adaptive',
      background: '#ffffff',
      color: '#111827',
      accent: '#0485F7',
      muted: '#6b7280',
      colorScheme: 'light',
      bodyHtml: '<p style="color:#333">hi</p>',
    });
  });

  it('a designed body keeps its white page, a light scheme and its own markup in the dark theme', () => {
    const html = '<table bgcolor="#ffffff"><tr><td style="color:#333">News</td></tr></table>';
    expect(framePalette({ htmlBody: html }, 'dark', fromTheme)).toEqual({
      chrome: 'designed',
      background: '#ffffff',
      color: '#111827',
      accent: '#0485F7',
      muted: '#6b7280',
      colorScheme: 'light',
      // As the parser writes it back: the same markup, its table body made explicit.
      bodyHtml: '<table bgcolor="#ffffff"><tbody><tr><td style="color:#333">News</td></tr></tbody></table>',
    });
  });

  it('an empty body is adaptive with an empty mb-wrap', () => {
    const palette = framePalette({ htmlBody: '', plainBody: '' }, 'light', empty);
    expect(palette.chrome).toBe('adaptive');
    expect(frameDocument(palette, 'emf-x', 'http://page.test')).toContain(
      '<div id="mb-wrap" data-frame-id="emf-x"></div>',
    );
  });
});

describe('frameDocument', () => {
  const palette = framePalette({ htmlBody: '<p>Hello <a href="https://x.test/">x</a></p>' }, 'dark', () => '');

  function parsed(html: string): Document {
    return new DOMParser().parseFromString(html, 'text/html');
  }

  it('holds the head, the body in mb-wrap with the frame id, and one script by address', () => {
    const doc = parsed(frameDocument(palette, 'emf-abc123', 'velmora://localhost/'));
    expect(doc.doctype?.name).toBe('html');
    expect(doc.querySelector('meta[charset]')?.getAttribute('charset')).toBe('utf-8');
    expect(doc.querySelector('meta[name="viewport"]')?.getAttribute('content')).toBe(
      'width=device-width, initial-scale=1',
    );
    expect(doc.querySelector('meta[name="color-scheme"]')?.getAttribute('content')).toBe('dark');
    expect([...doc.querySelectorAll('base')].map((b) => [b.getAttribute('target'), b.getAttribute('href')])).toEqual([
      ['_blank', null],
    ]);
    const wrap = doc.getElementById('mb-wrap');
    expect(wrap?.getAttribute('data-frame-id')).toBe('emf-abc123');
    expect(wrap?.innerHTML).toBe('<p>Hello <a href="https://x.test/">x</a></p>');
    const scripts = [...doc.querySelectorAll('script')];
    expect(scripts.map((s) => [s.getAttribute('src'), s.textContent, s.defer, s.parentElement])).toEqual([
      ['velmora://localhost/email-frame.js', '', true, doc.head],
    ]);
    expect(doc.querySelectorAll('style')).toHaveLength(1);
  });

  it('starts with its own policy: only its script by address, inline styles and mail images', () => {
    const policyOf = (html: string) => {
      const first = parsed(html).head.firstElementChild;
      expect(first?.getAttribute('http-equiv')).toBe('Content-Security-Policy');
      return Object.fromEntries(
        (first?.getAttribute('content') ?? '').split('; ').map((d) => [d.split(' ')[0], d.split(' ').slice(1)]),
      );
    };
    const expected = {
      'default-src': ["'none'"],
      'script-src': ['velmora://localhost/email-frame.js'],
      'style-src': ["'unsafe-inline'"],
      'img-src': ['data:', 'blob:', 'cid:', 'https:'],
      'frame-src': ["'none'"],
      'form-action': ["'none'"],
      'base-uri': ["'none'"],
      'object-src': ["'none'"],
      'media-src': ["'none'"],
    };
    expect(policyOf(frameDocument(palette, 'emf-1', 'velmora://localhost', true))).toEqual(expected);
    expect(policyOf(frameDocument(palette, 'emf-1', 'velmora://localhost', false))).toEqual({
      ...expected,
      'img-src': ['data:', 'blob:', 'cid:'],
    });
  });

  it.each([
    ['a refresh', '<meta http-equiv="refresh" content="1"><p>body</p>'],
    ['a refresh to the app', '<meta http-equiv="refresh" content="0;url=velmora://localhost/"><p>body</p>'],
    ['a refresh to a blank page', '<META HTTP-EQUIV="Refresh" CONTENT="0; URL=about:blank"><p>body</p>'],
    ['a policy of its own', '<meta http-equiv="Content-Security-Policy" content="script-src *"><p>body</p>'],
    ['a base address', '<base href="https://evil.test/"><p>body</p>'],
    ['an unclosed comment', '<p>body</p><!--'],
    ['plaintext', '<p>body</p><plaintext>'],
    ['an unclosed textarea', '<p>body</p><textarea>'],
  ])('keeps its head and script whatever the body does: %s', (_name, htmlBody) => {
    const doc = parsed(
      frameDocument(
        framePalette({ htmlBody }, 'light', () => ''),
        'emf-1',
        'velmora://localhost',
      ),
    );
    expect(doc.querySelectorAll('meta[http-equiv]')).toHaveLength(1);
    expect([...doc.querySelectorAll('base')].map((b) => b.getAttribute('href'))).toEqual([null]);
    expect(doc.querySelectorAll('script[src$="/email-frame.js"][defer]')).toHaveLength(1);
    expect(doc.getElementById('mb-wrap')?.innerHTML).toBe('<p>body</p>');
  });

  it('writes the palette into the style rules', () => {
    const style = parsed(frameDocument(palette, 'emf-1', 'http://page.test')).querySelector('style')?.textContent ?? '';
    const rules = [
      /html\{height:100%;margin:0;padding:0;overflow:hidden!important;background:#111E27;color-scheme:dark\}/,
      /body\{height:100%;margin:0;padding:0;overflow-x:auto!important;overflow-y:auto!important;background:#111E27;color:#F2F6F8;color-scheme:dark;font-size:14\.6px;line-height:1\.5;font-family:'Inter', ui-sans-serif/,
      /a\{color:#67BDD4\}/,
      /p\{margin:0\}/,
      /\.plain-text-email\{white-space:pre-wrap;word-wrap:break-word\}/,
      /\.email-signature,\.sig-separator\{color:#A7B5BE\}/,
      /img\{border:0;max-width:100%\}/,
    ];
    for (const rule of rules) expect(style).toMatch(rule);
  });

  it('shows a plain-text body literally, with its line breaks', () => {
    const plain = framePalette({ htmlBody: '', plainBody: 'Use <b>bold</b> & x<y\nsecond line' }, 'light', () => '');
    expect(plain.chrome).toBe('adaptive');
    const wrap = parsed(frameDocument(plain, 'emf-1', 'http://page.test')).getElementById('mb-wrap');
    expect(wrap?.querySelector('b')).toBeNull();
    expect(wrap?.childNodes[0]?.textContent).toBe('Use <b>bold</b> & x<y');
    expect(wrap?.querySelectorAll('br')).toHaveLength(1);
    expect(wrap?.textContent).toBe('Use <b>bold</b> & x<ysecond line');
  });

  it('cannot be broken out of by the frame id', () => {
    const doc = parsed(frameDocument(palette, '"><script>x()</script>', 'http://page.test'));
    expect(doc.querySelectorAll('script')).toHaveLength(1);
    expect(doc.getElementById('mb-wrap')?.getAttribute('data-frame-id')).toBe('"><script>x()</script>');
  });
});

describe('frameSandbox', () => {
  it('allows scripts and popups that escape the sandbox, and nothing else', () => {
    expect(frameSandbox().split(' ').sort()).toEqual([
      'allow-popups',
      'allow-popups-to-escape-sandbox',
      'allow-scripts',
    ]);
  });
});

describe('newFrameId', () => {
  it('is "emf-" and base-36 digits, new each time', () => {
    const ids = new Set(Array.from({ length: 50 }, () => newFrameId()));
    expect(ids.size).toBe(50);
    for (const id of ids) expect(id).toMatch(/^emf-[0-9a-z]{8,}$/);
    expect(FRAME_MESSAGE_TYPE).toBe('vorizeduvor-open-url');
  });
});
