import { describe, expect, it } from 'vitest';
import { contentIdOf, holdBackRemoteContent, inlineImages, resolveInline, srcsetAddresses } from './remoteImages';

const GIF = 'data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==';
const INLINE = new Map([['logo.png', 'https://mail.corvane.test/api/dedi/attachment/7/2?sig=x']]);

function held(html: string, allowRemote = false) {
  return holdBackRemoteContent(html, { allowRemote, inline: INLINE });
}

function parsed(html: string): HTMLElement {
  const wrap = document.createElement('div');
  wrap.innerHTML = html;
  return wrap;
}

describe('holdBackRemoteContent', () => {
  // What a sender's server would see, and what stays in the body until the reader allows it.
  it.each<[string, string, number]>([
    ['a remote image', '<img src="https://t.example/a.png" alt="A" width="10">', 1],
    ['a plain-http image', '<img src="http://t.example/a.png">', 1],
    ['a network-path image', '<img src="//t.example/a.png">', 1],
    ['a network path written with backslashes', '<img src="\\\\t.example/a.png">', 1],
    ['a tracking pixel twice', '<img src="https://t.example/o.gif" width="1"><img src="https://t.example/o.gif">', 1],
    ['a srcset', `<img src="${GIF}" srcset="https://t.example/a.png 1x, https://t.example/b.png 2x">`, 2],
    ['a picture source', `<picture><source srcset="https://t.example/c.webp"><img src="${GIF}"></picture>`, 1],
    ['a table background', '<table background="https://t.example/bg.png"><tr><td>x</td></tr></table>', 1],
    ['a video poster', '<video poster="https://t.example/p.png"></video>', 1],
    ['a CSS background', '<div style="background:url(https://t.example/bg.png) #fff">x</div>', 1],
    ['a CSS background in quotes', `<div style='background-image:url("https://t.example/bg.png")'>x</div>`, 1],
    ['an escaped url()', '<div style="background-image:u\\72l(https://t.example/e.png)">x</div>', 1],
    ['an image-set', `<div style="background-image:image-set('https://t.example/i.png' 1x)">x</div>`, 1],
    [
      'a style sheet',
      '<style>.a{background-image:url("https://t.example/x.png")} p{color:red}</style><p class="a">x</p>',
      1,
    ],
    [
      'a custom property',
      '<style>.a{--bg:url(https://t.example/v.png);background:var(--bg)}</style><p class="a">x</p>',
      1,
    ],
  ])('%s: nothing of the server stays, and it counts', (_name, html, count) => {
    const result = held(html);
    expect(result.html).not.toMatch(/t\.example/);
    expect(result.heldBack).toBe(count);
  });

  it.each<[string, string]>([
    ['an import', '<style>@import url(https://t.example/s.css); p{color:red}</style><p>x</p>'],
    ['an import as a string', '<style>@import "https://t.example/s.css";</style><p>x</p>'],
    ['a font face', '<style>@font-face{font-family:x;src:url(https://t.example/f.woff)} p{font-family:x}</style>'],
    [
      'video and sound',
      '<video src="https://t.example/v.mp4"><source src="https://t.example/v2.mp4"></video><audio src="https://t.example/a.mp3"></audio>',
    ],
  ])('%s, which never loads in the message, goes too without counting as an image', (_name, html) => {
    const result = held(html);
    expect(result.html).not.toMatch(/t\.example/);
    expect(result.heldBack).toBe(0);
  });

  it('keeps what is written into the mail, what names the app itself and links', () => {
    const html =
      `<img src="${GIF}" alt="dot"><img src="tracker.png"><a href="https://t.example/read">read</a>` +
      `<div style="background-image:url(${GIF});color:red">x</div><svg-free id="x"></svg-free>`;
    const result = held(html);
    expect(result.heldBack).toBe(0);
    const wrap = parsed(result.html);
    expect([...wrap.querySelectorAll('img')].map((i) => i.getAttribute('src'))).toEqual([GIF, 'tracker.png']);
    expect(wrap.querySelector('a')?.getAttribute('href')).toBe('https://t.example/read');
    expect(wrap.querySelector('div')?.getAttribute('style')).toContain(GIF);
  });

  it('keeps the rest of an image, and of a style, that loses its address', () => {
    const wrap = parsed(held('<img src="https://t.example/a.png" alt="Sale" width="120" height="40">').html);
    const image = wrap.querySelector('img');
    expect(image?.hasAttribute('src')).toBe(false);
    expect([image?.getAttribute('alt'), image?.getAttribute('width'), image?.getAttribute('height')]).toEqual([
      'Sale',
      '120',
      '40',
    ]);
    const sheet = parsed(held('<style>p{color:red} .a{background:url(https://t.example/x.png)}</style>').html);
    expect(sheet.querySelector('style')?.textContent).toMatch(/p\s*\{\s*color:\s*red;?\s*\}/);
  });

  it("points the message's own inline images at its attachments, allowed or not", () => {
    for (const allowRemote of [false, true]) {
      const result = held(
        '<img src="cid:logo.png@01D9A"><img src="cid:%3Clogo.png%3E"><img src="cid:other">',
        allowRemote,
      );
      expect([...parsed(result.html).querySelectorAll('img')].map((i) => i.getAttribute('src'))).toEqual([
        'https://mail.corvane.test/api/dedi/attachment/7/2?sig=x',
        'https://mail.corvane.test/api/dedi/attachment/7/2?sig=x',
        'cid:other',
      ]);
      expect(result.inlineSources).toEqual(['https://mail.corvane.test/api/dedi/attachment/7/2?sig=x']);
      expect(result.heldBack).toBe(0);
    }
  });

  it('leaves everything as written once the reader allows remote content', () => {
    const html =
      '<img src="https://t.example/a.png" srcset="https://t.example/b.png 2x">' +
      '<div style="background:url(https://t.example/bg.png)">x</div><style>.a{background:url(https://t.example/x.png)}</style>';
    const result = held(html, true);
    expect(result.heldBack).toBe(0);
    expect(result.html).toBe(html);
  });

  it('is empty for an empty body', () => {
    expect(held('')).toEqual({ html: '', heldBack: 0, inlineSources: [] });
  });
});

describe('srcsetAddresses', () => {
  it.each<[string, string[]]>([
    ['a.png 1x, b.png 2x', ['a.png', 'b.png']],
    ['a.png', ['a.png']],
    [' a.png 100w , b.png  200w ', ['a.png', 'b.png']],
    // Without a space the comma is part of the address.
    ['a.png,b.png', ['a.png,b.png']],
    ['a.png, b.png', ['a.png', 'b.png']],
    [`${GIF} 1x, https://t.example/b.png 2x`, [GIF, 'https://t.example/b.png']],
    ['image(1).png 1x', ['image(1).png']],
    ['', []],
  ])('%j → %j', (value, addresses) => {
    expect(srcsetAddresses(value)).toEqual(addresses);
  });
});

describe('inline images', () => {
  it('answers to the file name of an image attachment with an address, in any case', () => {
    const map = inlineImages([
      { filename: 'Logo.PNG', isImage: true, url: 'https://svc.test/a/1' },
      { filename: 'report.pdf', isImage: false, url: 'https://svc.test/a/2' },
      { filename: 'nourl.png', isImage: true, url: null },
      { filename: 'logo.png', isImage: true, url: 'https://svc.test/a/3' },
    ]);
    expect([...map]).toEqual([['logo.png', 'https://svc.test/a/1']]);
    expect(resolveInline(map, contentIdOf('cid:LOGO.png@01D9.5A'))).toBe('https://svc.test/a/1');
    expect(resolveInline(map, contentIdOf('cid:part1.logo.png'))).toBeUndefined();
  });
});
