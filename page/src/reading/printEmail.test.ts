import { describe, expect, it } from 'vitest';
import type { Address } from '../../../types/dedi';
import { buildPrintDocument } from './printEmail';

function address(name: string, email: string): Address {
  return { name, address: email, display: name ? `${name} <${email}>` : email, displayShort: name || email };
}

function parse(html: string): Document {
  return new DOMParser().parseFromString(html, 'text/html');
}

function metaLines(doc: Document): string[] {
  return [...doc.querySelectorAll('.meta > div')].map((line) => line.textContent ?? '');
}

const base = {
  subject: 'Invoice',
  from: address('Grace Hopper', 'grace@navy.test'),
  to: [address('Ada', 'ada@corvane.test'), { ...address('', 'bob@corvane.test'), display: '' }],
  cc: [] as Address[],
  date: '2026-03-04T10:05:00Z',
  htmlBody: '',
  plainBody: 'Line one\nLine two',
};

describe('buildPrintDocument', () => {
  it('prints From, To and Date but no Cc line without Cc recipients', () => {
    const doc = parse(buildPrintDocument(base, 'http://page.test'));
    const lines = metaLines(doc);
    expect(lines).toHaveLength(3);
    expect(lines[0]).toBe('From: Grace Hopper <grace@navy.test>');
    expect(lines[1]).toBe('To: Ada <ada@corvane.test>, bob@corvane.test');
    expect(lines[2]).toMatch(/^Date: .*2026/);
    expect(doc.querySelector<HTMLImageElement>('img.print-logo')!.getAttribute('src')).toBe(
      'http://page.test/img/logotype.svg',
    );
  });

  it('prints a Cc line when there are Cc recipients', () => {
    const lines = metaLines(parse(buildPrintDocument({ ...base, cc: [address('Linus', 'linus@corvane.test')] })));
    expect(lines.map((line) => line.split(':')[0])).toEqual(['From', 'To', 'Cc', 'Date']);
    expect(lines[2]).toBe('Cc: Linus <linus@corvane.test>');
  });

  it('escapes every inserted text and keeps the plain body’s line breaks', () => {
    const html = buildPrintDocument({
      ...base,
      subject: '<img src=x onerror=alert(1)> & "quotes"',
      from: address('Eve <script>', 'eve@evil.test'),
      plainBody: '<b>not bold</b>\nsecond & last',
    });
    expect(html).toContain('<title>&lt;img src=x onerror=alert(1)&gt; &amp; &quot;quotes&quot;</title>');
    const doc = parse(html);
    expect(doc.querySelector('h1')!.textContent).toBe('<img src=x onerror=alert(1)> & "quotes"');
    expect(doc.querySelector('.meta script')).toBeNull();
    expect(doc.querySelector('.body b')).toBeNull();
    expect(doc.querySelector('.body')!.innerHTML).toBe('&lt;b&gt;not bold&lt;/b&gt;<br>second &amp; last');
  });

  it('starts with its own policy: no script, inline styles, the logo and the mail images only', () => {
    const policyOf = (html: string) => {
      const first = parse(html).head.firstElementChild;
      expect(first?.getAttribute('http-equiv')).toBe('Content-Security-Policy');
      return first?.getAttribute('content') ?? '';
    };
    const allowed = policyOf(buildPrintDocument(base, 'velmora://localhost', true));
    expect(allowed).toContain("default-src 'none'; script-src 'none'; style-src 'unsafe-inline'");
    expect(allowed).toContain('img-src data: blob: cid: https: velmora://localhost/img/logotype.svg;');
    expect(allowed).toContain("form-action 'none'; base-uri 'none'");
    expect(policyOf(buildPrintDocument(base, 'velmora://localhost', false))).toContain(
      'img-src data: blob: cid: velmora://localhost/img/logotype.svg;',
    );
  });

  it('titles a message without subject as Untitled', () => {
    const doc = parse(buildPrintDocument({ ...base, subject: '' }));
    expect(doc.title).toBe('Untitled');
    expect(doc.querySelector('h1')!.textContent).toBe('Untitled');
  });

  it('puts the HTML body through the sanitiser', () => {
    const doc = parse(
      buildPrintDocument({ ...base, htmlBody: '<p onclick="x()">Hi <script>alert(1)</script><b>there</b></p>' }),
    );
    const body = doc.querySelector('.body')!;
    expect(body.querySelector('script')).toBeNull();
    expect(body.querySelector('[onclick]')).toBeNull();
    expect(body.querySelector('b')!.textContent).toBe('there');
  });
});
