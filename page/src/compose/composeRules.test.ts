import { describe, expect, it } from 'vitest';
import { saveProfileSignature, saveSignatureDefaults, saveSignatures } from '../api/cache';
import { ADA, signedIn } from '../testing/session';
import {
  applySignatureChoice,
  buildQuote,
  cleanOutgoingHtml,
  composeTitle,
  draftEditorContent,
  formatPerson,
  formatQuoteDate,
  hasExternalRecipients,
  initialEditorContent,
  isUntouched,
  normalizeColor,
  pickComposeSignature,
  prefillCompose,
  quotedBody,
  recipientToken,
  replaceRecipientToken,
  sendForm,
  signatureBlock,
  signaturePreview,
  templatePreview,
} from './composeRules';

const ANN = { name: 'Ann', address: 'ann@corvane.test', display: 'Ann <ann@corvane.test>' };
const BEN = { name: '', address: 'ben@corvane.test', display: 'ben@corvane.test' };
const CAL = { name: 'Cal', address: 'cal@elsewhere.test', display: 'Cal <cal@elsewhere.test>' };
const DEE = { name: 'Dee', address: 'dee@corvane.test', display: 'Dee <dee@corvane.test>' };

const original = { from: ANN, to: [BEN, CAL], cc: [DEE], subject: 'Plans' };

function parse(html: string): HTMLDivElement {
  const div = document.createElement('div');
  div.innerHTML = html;
  return div;
}

describe('prefill', () => {
  it.each([
    ['reply', original, { to: 'ann@corvane.test', cc: '', bcc: '', subject: 'Re: Plans' }],
    [
      'reply all: sender and To in To, Cc in Cc, each once',
      original,
      {
        to: 'ann@corvane.test, ben@corvane.test, cal@elsewhere.test',
        cc: 'dee@corvane.test',
        bcc: '',
        subject: 'Re: Plans',
      },
    ],
    [
      'reply all without Cc',
      { from: ANN, to: [BEN], subject: 'x' },
      { to: 'ann@corvane.test, ben@corvane.test', cc: '', bcc: '', subject: 'Re: x' },
    ],
    [
      'reply to an empty subject',
      { from: ANN, subject: '' },
      { to: 'ann@corvane.test', cc: '', bcc: '', subject: 'Re: ' },
    ],
    [
      'reply with an existing prefix',
      { from: ANN, subject: 'Re: Plans' },
      { to: 'ann@corvane.test', cc: '', bcc: '', subject: 'Re: Re: Plans' },
    ],
    ['forward', original, { to: '', cc: '', bcc: '', subject: 'Fwd: Plans' }],
    ['new, empty prefill', {}, { to: '', cc: '', bcc: '', subject: '' }],
    ['new, null prefill', null, { to: '', cc: '', bcc: '', subject: '' }],
    [
      'new with addresses given as texts',
      { to: ['x@corvane.test', 'y@corvane.test'], cc: [DEE], subject: 'Hello' },
      { to: 'x@corvane.test, y@corvane.test', cc: 'dee@corvane.test', bcc: '', subject: 'Hello' },
    ],
    [
      'draft from its recipient texts',
      {
        to: [],
        toRecipients: 'Ann <ann@corvane.test>',
        ccRecipients: 'c@x.test',
        bccRecipients: 'b@x.test',
        subject: 'Draft',
      },
      { to: 'Ann <ann@corvane.test>', cc: 'c@x.test', bcc: 'b@x.test', subject: 'Draft' },
    ],
    [
      'draft with To addresses',
      { to: [ANN, BEN], toRecipients: 'ignored@x.test', subject: 'D' },
      { to: 'ann@corvane.test, ben@corvane.test', cc: '', bcc: '', subject: 'D' },
    ],
    ['draft without anything', {}, { to: '', cc: '', bcc: '', subject: '' }],
  ])('%s', (what, prefill, expected) => {
    const mode = what.startsWith('reply all')
      ? 'reply_all'
      : what.startsWith('reply')
        ? 'reply'
        : what.startsWith('forward')
          ? 'forward'
          : what.startsWith('draft')
            ? 'draft'
            : 'new';
    expect(prefillCompose(mode, prefill)).toEqual(expected);
  });

  it.each([
    [
      'reply goes to the Reply-To',
      'reply',
      { from: ANN, replyTo: [CAL], to: [BEN], subject: 'x' },
      { to: 'cal@elsewhere.test', cc: '' },
    ],
    [
      "reply goes to the details' Reply-To when the message has none",
      'reply',
      { from: ANN, replyTo: [], details: { replyTo: [DEE] }, subject: 'x' },
      { to: 'dee@corvane.test', cc: '' },
    ],
    [
      'reply all: Reply-To instead of the sender, own addresses left out in any letter case',
      'reply_all',
      { from: ANN, replyTo: [CAL], to: [{ address: 'ADA@corvane.test' }, BEN], cc: [DEE, { address: 'me@else.test' }] },
      { to: 'cal@elsewhere.test, ben@corvane.test', cc: 'dee@corvane.test' },
    ],
    [
      'reply all: nobody twice across To and Cc',
      'reply_all',
      { from: ANN, to: [BEN, ANN, { address: 'Ben@Corvane.test' }], cc: [BEN, DEE, DEE] },
      { to: 'ann@corvane.test, ben@corvane.test', cc: 'dee@corvane.test' },
    ],
    [
      'reply all to a message of ours to ourselves with copies: the copies become To',
      'reply_all',
      { from: { address: 'ada@corvane.test' }, to: [{ address: 'ada@corvane.test' }], cc: [DEE] },
      { to: 'dee@corvane.test', cc: '' },
    ],
  ])('%s', (_what, mode, prefill, expected) => {
    expect(prefillCompose(mode, prefill, ['ada@corvane.test', 'me@else.test'])).toMatchObject(expected);
  });

  it('an unknown mode starts like a new message', () => {
    expect(prefillCompose('bogus', original)).toEqual({
      to: 'ben@corvane.test, cal@elsewhere.test',
      cc: 'dee@corvane.test',
      bcc: '',
      subject: 'Plans',
    });
  });

  it.each([
    ['new', 'New Message'],
    ['reply', 'Reply'],
    ['reply_all', 'Reply All'],
    ['forward', 'Forward'],
    ['draft', 'Edit Draft'],
    ['bogus', 'New Message'],
    ['toString', 'New Message'],
  ])('title of %s', (mode, title) => {
    expect(composeTitle(mode)).toBe(title);
  });
});

describe('people and dates in quotes', () => {
  it.each([
    [ANN, 'Ann <ann@corvane.test>'],
    [{ name: 'Ann', address: 'ann@corvane.test' }, 'Ann <ann@corvane.test>'],
    [{ name: '', address: 'ann@corvane.test' }, 'ann@corvane.test'],
    [{ name: 'Ann' }, 'Ann'],
    [{ display: '', name: 'Ann', address: 'a@x.test' }, 'Ann <a@x.test>'],
    [{}, ''],
    [null, ''],
    ['plain@x.test', 'plain@x.test'],
  ])('formatPerson(%j) = %s', (person, expected) => {
    expect(formatPerson(person)).toBe(expected);
  });

  it.each([
    ['', ''],
    [null, ''],
    [undefined, ''],
    ['yesterday-ish', 'yesterday-ish'],
  ])('formatQuoteDate(%j) = %j', (date, expected) => {
    expect(formatQuoteDate(date, 'en-US')).toBe(expected);
  });

  it('formats a date with weekday, month, day, year and time; an unusable locale gives the ISO form', () => {
    const when = new Date(2026, 2, 2, 14, 5);
    expect(formatQuoteDate(when.toISOString(), 'en-US')).toMatch(/^Mon, Mar 2, 2026, 2:05\sPM$/);
    expect(formatQuoteDate(when.toISOString(), 'not a locale!')).toBe(when.toISOString());
  });
});

describe('the original body for quoting', () => {
  it.each([
    [
      'the document frame goes, with the head',
      '<!DOCTYPE html><html lang="en"><head><title>T</title></head><body class="x"><p>Hi</p></body></html>',
      '<p>Hi</p>',
    ],
    ['script with content', '<p>a</p><script type="text/javascript">alert(1)</script><p>b</p>', '<p>a</p><p>b</p>'],
    ['style with content', '<STYLE>p{color:red}</STYLE><p>a</p>', '<p>a</p>'],
    ['a style closed as </style/>', '<style>body{display:none}</style/><p>a</p>', '<p>a</p>'],
    [
      'a style closed with junk in its end tag',
      '<p>a</p><style>body{display:none}</style x><p>b</p>',
      '<p>a</p><p>b</p>',
    ],
    ['an unclosed style swallows the rest', '<p>a</p><style>body{display:none} <p>b</p>', '<p>a</p>'],
    [
      'double-quoted event attribute',
      '<img src="data:image/png;base64,AA==" onerror="alert(1)">',
      '<img src="data:image/png;base64,AA==">',
    ],
    ['unquoted event attribute', '<a href="https://a.test/" onClick=go()>x</a>', '<a href="https://a.test/">x</a>'],
    ['a header element is not the head', '<header>Top</header>', '<header>Top</header>'],
  ])('%s', (_what, html, expected) => {
    expect(quotedBody({ htmlBody: html })?.html).toBe(expected);
  });

  it('quotes an HTML body without script, style or event attributes, after sanitising', () => {
    const q = quotedBody({
      htmlBody: '<html><body><style>.a{}</style><p onclick="steal()">Hello</p><script>x()</script></body></html>',
    });
    expect(q).toEqual({ html: '<p>Hello</p>', chrome: 'adaptive' });
  });

  it('escapes a plain body, single quote as &#39;, every line break as <br/>', () => {
    const q = quotedBody({ htmlBody: '  ', plainBody: `  <b>Tom & "Jerry"</b>\r\nit's\rend\nok  ` });
    expect(q).toEqual({
      html: '&lt;b&gt;Tom &amp; &quot;Jerry&quot;&lt;/b&gt;<br/>it&#39;s<br/>end<br/>ok',
      chrome: 'adaptive',
    });
    expect(quotedBody({ body: 'from body' })?.html).toBe('from body');
  });

  it.each([
    ['no body at all', {}],
    ['blank plain body', { plainBody: ' \n ' }],
    ['an HTML body with nothing left after sanitising, and no plain body', { htmlBody: '<script>x()</script>' }],
  ])('nothing to quote: %s', (_what, message) => {
    expect(quotedBody(message)).toBeNull();
  });

  it('an HTML body that cleans to nothing quotes the plain body instead', () => {
    expect(quotedBody({ htmlBody: '<script>x()</script>', plainBody: 'The words' })).toEqual({
      html: 'The words',
      chrome: 'adaptive',
    });
  });
});

describe('buildQuote', () => {
  const when = new Date(2026, 2, 2, 14, 5).toISOString();

  it('reply: attribution then the quoted body in a blockquote, escaped', () => {
    const html = buildQuote('reply', {
      from: { name: 'A <&> B', address: 'ab@corvane.test' },
      date: when,
      plainBody: 'Line 1\nLine 2',
    });
    const root = parse(html);
    expect(root.children).toHaveLength(2);
    const attribution = root.children[0] as HTMLElement;
    expect(attribution.className).toBe('quote-attribution');
    expect(attribution.getAttribute('style')).toBe('margin:0 0 4px;color:#6b7280');
    expect(attribution.textContent).toMatch(/^On Mon, Mar 2, 2026, 2:05\sPM, A <&> B <ab@corvane.test> wrote:$/);
    expect(html).toContain('A &lt;&amp;&gt; B &lt;ab@corvane.test&gt;');
    const quote = root.children[1] as HTMLElement;
    expect(quote.tagName).toBe('BLOCKQUOTE');
    expect(quote.className).toBe('email-quote');
    expect(quote.getAttribute('style')).toBe('margin:0 0 0 0.8ex;border-left:3px solid #ccc;padding-left:1ex');
    expect(quote.innerHTML).toBe('Line 1<br>Line 2');
  });

  it('a designed original is marked so the dark editor keeps its light page', () => {
    const designed = '<table bgcolor="#ffffff"><tr><td>News</td></tr></table>';
    expect(
      parse(buildQuote('reply_all', { from: ANN, htmlBody: designed })).querySelector('blockquote')?.className,
    ).toBe('email-quote email-quote--designed');
    expect(
      parse(buildQuote('forward', { from: ANN, htmlBody: designed })).querySelector('.forward-body')?.className,
    ).toBe('forward-body email-quote--designed');
    expect(
      parse(buildQuote('reply', { from: ANN, htmlBody: '<p>Plain words</p>' })).querySelector('blockquote')?.className,
    ).toBe('email-quote');
  });

  it('forward: a header of five lines, then the body', () => {
    const html = buildQuote('forward', {
      from: ANN,
      to: [BEN, {}, CAL],
      date: '',
      subject: 'Q&A <now>',
      htmlBody: '<p>Body</p>',
    });
    const root = parse(html);
    expect(root.children).toHaveLength(2);
    const header = root.children[0] as HTMLElement;
    expect(header.className).toBe('forward-header');
    expect(header.getAttribute('style')).toBe('margin:0 0 8px;color:#6b7280;');
    const lines = [...header.children] as HTMLElement[];
    expect(lines.map((l) => l.textContent)).toEqual([
      '---------- Forwarded message ----------',
      'From: Ann <ann@corvane.test>',
      'Date: ',
      'Subject: Q&A <now>',
      'To: ben@corvane.test, Cal <cal@elsewhere.test>',
    ]);
    expect(lines.map((l) => l.getAttribute('style'))).toEqual([
      'margin:0;color:#6b7280',
      'margin:0;color:#6b7280',
      'margin:0;color:#6b7280',
      'margin:0;color:#6b7280',
      'margin:0;color:#6b7280;margin-bottom:8px;',
    ]);
    expect(lines.every((l) => l.querySelector('b') !== null)).toBe(true);
    expect(html).toContain('Q&amp;A &lt;now&gt;');
    const body = root.children[1] as HTMLElement;
    expect(body.className).toBe('forward-body');
    expect(body.getAttribute('style')).toBe('margin:0 0 0 0.8ex;border-left:3px solid #ccc;padding-left:1ex');
    expect(body.innerHTML).toBe('<p>Body</p>');
  });

  it.each([
    ['a reply without a quotable body', 'reply', { from: ANN, plainBody: '' }],
    ['a draft', 'draft', { from: ANN, plainBody: 'x' }],
    ['a new message', 'new', { from: ANN, plainBody: 'x' }],
  ])('no quote for %s', (_what, mode, message) => {
    expect(buildQuote(mode, message)).toBe('');
  });
});

describe('signatures', () => {
  const SIGS = [
    { id: 3, name: 'Marked', body: 'Marked sig', isDefault: true },
    { id: 7, name: 'Internal', body: 'Internal sig', isDefault: false },
    { id: 9, name: 'External', body: 'External sig', isDefault: false },
    { id: 11, name: 'Blank', body: '  \n ', isDefault: false },
  ];

  it.each([
    ['internal default', SIGS, [7, 9], 'Profile', false, 'Internal sig'],
    ['external default', SIGS, [7, 9], 'Profile', true, 'External sig'],
    [
      'default pointing at a blank signature falls back to the marked one',
      SIGS,
      [11, 11],
      'Profile',
      false,
      'Marked sig',
    ],
    [
      'default pointing at a missing signature falls back to the marked one',
      SIGS,
      [99, null],
      'Profile',
      false,
      'Marked sig',
    ],
    [
      'a blank marked signature yields nothing, then the profile',
      [
        { id: 1, name: 'a', body: ' ', isDefault: true },
        { id: 2, name: 'b', body: 'B', isDefault: false },
      ],
      [null, null],
      'Profile',
      false,
      'Profile',
    ],
    [
      'a sole signature without defaults',
      [{ id: 5, name: 'Only', body: 'Only sig', isDefault: false }],
      [null, null],
      'Profile',
      true,
      'Only sig',
    ],
    ['no signatures: the profile signature', [], [null, null], 'Profile', false, 'Profile'],
    ['nothing at all', [], [null, null], '  ', false, null],
  ] as const)('%s', async (_what, signatures, defaults, profile, external, expected) => {
    await signedIn(ADA);
    saveSignatures(signatures.map((s) => ({ ...s })));
    saveSignatureDefaults(defaults[0], defaults[1]);
    saveProfileSignature(profile);
    expect(pickComposeSignature(external)).toBe(expected);
  });

  it('without an account there is no signature', () => {
    expect(pickComposeSignature(false)).toBeNull();
  });

  it('a signature block: two breaks, then the marked block with its line feeds as breaks', () => {
    expect(signatureBlock('Ada\nCorvane <b>Ltd</b>')).toBe(
      '<br/><br/><div class="compose-signature">-- <br/>Ada<br>Corvane <b>Ltd</b></div>',
    );
  });

  it('a signature cannot bring script into the editor', () => {
    const block = parse(signatureBlock('Ada<img src="x" onerror="alert(1)"><script>alert(2)</script>'));
    expect(block.querySelector('script')).toBeNull();
    expect(block.querySelector('img')?.hasAttribute('onerror')).toBe(false);
  });

  it.each([
    ['same domain only', { to: 'ben@corvane.test', cc: '', bcc: '' }, 'ada@corvane.test', false],
    ['another domain in To', { to: 'ben@corvane.test, cal@elsewhere.test', cc: '', bcc: '' }, 'ada@corvane.test', true],
    [
      'another domain in Bcc after a semicolon',
      { to: '', cc: '', bcc: 'x@corvane.test; Cal <cal@Elsewhere.test>' },
      'ada@corvane.test',
      true,
    ],
    ['domains compared without case', { to: 'Ben <ben@CORVANE.test>', cc: '', bcc: '' }, 'Ada@corvane.TEST', false],
    ['parts without a domain do not count', { to: 'Doe, John, ben', cc: ' , ', bcc: '' }, 'ada@corvane.test', false],
    ['no user address', { to: 'cal@elsewhere.test', cc: '', bcc: '' }, null, false],
    ['a user address without a domain', { to: 'cal@elsewhere.test', cc: '', bcc: '' }, 'ada', false],
  ])('external recipients: %s', (_what, recipients, user, expected) => {
    expect(hasExternalRecipients(recipients, user)).toBe(expected);
  });

  it.each([
    [
      'signature previews collapse white space and stop at 60 characters',
      signaturePreview(`  Ada\n\n  Lovelace\t${'x'.repeat(80)}`),
      `Ada Lovelace ${'x'.repeat(47)}`,
    ],
    ['a template previews its subject', templatePreview({ subject: 'Sub', body: 'Body' }), 'Sub'],
    [
      'else the first 60 characters of its body',
      templatePreview({ subject: '', body: 'b'.repeat(70) }),
      'b'.repeat(60),
    ],
  ])('%s', (_what, actual, expected) => {
    expect(actual).toBe(expected);
  });
});

describe('editor content', () => {
  const SIG = signatureBlock('Sig');
  const QUOTE = '<blockquote class="email-quote">q</blockquote>';

  it.each([
    ['new without signature', 'new', null, '', ''],
    ['new with a blank signature', 'new', '  ', '', ''],
    ['new with signature', 'new', 'Sig', '', SIG],
    ['reply with neither', 'reply', null, '', '<div><br></div>'],
    ['reply with signature only', 'reply', 'Sig', '', `<div><br></div>${SIG}`],
    ['reply with quote only', 'reply_all', null, QUOTE, `<div><br></div><div><br></div>${QUOTE}`],
    ['forward with both', 'forward', 'Sig', QUOTE, `<div><br></div>${SIG}<div><br></div>${QUOTE}`],
  ])('%s', (_what, mode, signature, quote, expected) => {
    expect(initialEditorContent(mode, signature, quote)).toBe(expected);
  });

  it.each([
    ['HTML body, sanitised', { htmlBody: '<p>Hi</p><script>x()</script>', plainBody: 'ignored' }, '<p>Hi</p>'],
    [
      'plain body escaped with line feeds as breaks',
      { htmlBody: '', plainBody: `a < b & "c"\nit's` },
      "a &lt; b &amp; &quot;c&quot;<br/>it's",
    ],
    ['nothing', {}, ''],
  ])('draft: %s', (_what, draft, expected) => {
    expect(draftEditorContent(draft)).toBe(expected);
  });

  it.each([
    ['', null, true],
    ['<br>', null, true],
    ['<div><br></div>', null, true],
    ['<div><br></div><div>x</div>', '<div><br></div><div>x</div>', true],
    ['<div>typed</div>', '<div><br></div>', false],
    ['<div>typed</div>', null, false],
  ])('isUntouched(%j, %j) = %s', (html, baseline, expected) => {
    expect(isUntouched(html, baseline)).toBe(expected);
  });

  it.each([
    [
      'replaces the existing block in place',
      `<div>typed</div>${signatureBlock('Old')}<div>after</div>`,
      'New\nLine',
      '<div>typed</div><br><br><div class="compose-signature">-- <br>New<br>Line</div><div>after</div>',
    ],
    ['removes it for "No signature"', `<div>typed</div>${signatureBlock('Old')}`, '', '<div>typed</div><br><br>'],
    ['removes it for a blank signature', `<div>typed</div>${signatureBlock('Old')}`, ' \n', '<div>typed</div><br><br>'],
    [
      'appends a block when there is none',
      '<div>typed</div>',
      'New',
      '<div>typed</div><br><br><div class="compose-signature">-- <br>New</div>',
    ],
    ['nothing to remove and nothing to add', '<div>typed</div>', '', '<div>typed</div>'],
  ])('a choice in a touched editor %s', (_what, before, signature, after) => {
    const editor = parse(before);
    applySignatureChoice(editor, signature);
    expect(editor.innerHTML).toBe(after);
  });

  it('only the first signature block changes', () => {
    const editor = parse(`<div class="compose-signature">-- <br>A</div><div class="compose-signature">-- <br>B</div>`);
    applySignatureChoice(editor, 'C');
    expect(editor.innerHTML).toBe(
      '<div class="compose-signature">-- <br>C</div><div class="compose-signature">-- <br>B</div>',
    );
  });
});

describe('recipient tokens', () => {
  it.each([
    ['gr', 'gr'],
    ['ann@corvane.test, gr', 'gr'],
    ['a@x.test; b@x.test,  Gra ', 'Gra'],
    ['ann@corvane.test, ', ''],
  ])('token of %j is %j', (value, token) => {
    expect(recipientToken(value)).toBe(token);
  });

  it.each([
    [
      'keeps the first address and the comma',
      'ann@corvane.test, Gra',
      { name: 'Grace', email: 'grace@corvane.test' },
      'ann@corvane.test, Grace <grace@corvane.test>, ',
    ],
    ['no separator', 'gra', { name: 'Grace', email: 'grace@corvane.test' }, 'Grace <grace@corvane.test>, '],
    ['no name', 'a@x.test;gr', { email: 'grace@corvane.test' }, 'a@x.test; grace@corvane.test, '],
    ['blank name', 'gr', { name: ' ', email: 'grace@corvane.test' }, 'grace@corvane.test, '],
    ['spaces before the last separator go', 'a@x.test  ,  gr', { email: 'g@x.test' }, 'a@x.test  , g@x.test, '],
  ])('choosing a suggestion %s', (_what, value, suggestion, expected) => {
    expect(replaceRecipientToken(value, suggestion)).toBe(expected);
  });
});

describe('cleanOutgoingHtml', () => {
  it.each([
    [
      'hex colour dropped',
      '<span style="color: #F2F6F8; font-weight: bold;">x</span>',
      '<span style="font-weight: bold">x</span>',
    ],
    ['lower-case hex, the only declaration: style removed', '<span style="color:#f2f6f8;">b</span>', '<span>b</span>'],
    ['rgb form', '<div style="color: rgb(242, 246, 248)">x</div>', '<div>x</div>'],
    [
      'rgba form',
      '<div style="color: rgba(242,246,248,0.9); font-size: 12px">x</div>',
      '<div style="font-size: 12px">x</div>',
    ],
    ['quoted form', `<div style="color: '#f2f6f8'">x</div>`, '<div>x</div>'],
    [
      'other colours and background stay',
      '<div style="background-color: #F2F6F8; color: #111">x</div>',
      '<div style="background-color: #F2F6F8; color: #111">x</div>',
    ],
    [
      'font colour attribute',
      '<font color="#F2F6F8" face="Arial">x</font><font color="red">y</font>',
      '<font face="Arial">x</font><font color="red">y</font>',
    ],
    ['paragraph without style gets a margin', '<p>x</p>', '<p style="margin: 0">x</p>'],
    [
      'paragraph with style gets it appended once',
      '<p style="font-size: 14px;  ">x</p>',
      '<p style="font-size: 14px; margin: 0">x</p>',
    ],
    ['paragraph whose only colour goes', '<p style="color:#F2F6F8">x</p>', '<p style="margin: 0">x</p>'],
    [
      'existing margin kept',
      '<p style="margin-top: 4px">a</p><p style="margin-block: 1em">b</p><p style="MARGIN: 2px">c</p>',
      '<p style="margin-top: 4px">a</p><p style="margin-block: 1em">b</p><p style="MARGIN: 2px">c</p>',
    ],
    ['padding is not a margin', '<p style="padding: 0">x</p>', '<p style="padding: 0; margin: 0">x</p>'],
    [
      'a data URL keeps its semicolon',
      '<div style="background: url(data:image/png;base64,AAA); color: #f2f6f8">x</div>',
      '<div style="background: url(data:image/png;base64,AAA)">x</div>',
    ],
    ['blank input unchanged', '  ', '  '],
    ['empty input unchanged', '', ''],
  ])('%s', (_what, html, expected) => {
    expect(cleanOutgoingHtml(html)).toBe(expected);
  });

  it.each([
    ['#F2F6F8', 'f2f6f8'],
    [' #ABC ', 'aabbcc'],
    ['rgb(242, 246, 248)', 'f2f6f8'],
    ['RGBA(242 246 248 / 50%)', 'f2f6f8'],
    ['rgb(300, -4, 15.6)', 'ff0010'],
    ['"#f2f6f8"', 'f2f6f8'],
    ["'#F2F6F8'", 'f2f6f8'],
    ['red', 'red'],
  ])('colour %j reads as %j', (value, expected) => {
    expect(normalizeColor(value)).toBe(expected);
  });

  it('is stable when run twice', () => {
    const once = cleanOutgoingHtml('<p style="color:#F2F6F8;">x</p><p>y</p>');
    expect(cleanOutgoingHtml(once)).toBe(once);
  });

  it('loads and runs nothing while parsing', () => {
    (window as unknown as { hit?: boolean }).hit = false;
    cleanOutgoingHtml('<img src="x" onerror="window.hit = true"><p>x</p>');
    expect((window as unknown as { hit?: boolean }).hit).toBe(false);
  });
});

describe('sendForm', () => {
  function entries(form: FormData): [string, string][] {
    return [...form.entries()].map(([k, v]) => [k, typeof v === 'string' ? v : `file:${(v as File).name}`]);
  }

  it('a reply: fields in order, the HTML cleaned, the original named', () => {
    const form = sendForm({
      to: 'ann@corvane.test',
      cc: '',
      bcc: 'b@x.test',
      subject: 'Re: Plans',
      body: 'Hi',
      editorHtml: '<p>Hi</p>',
      mode: 'reply',
      folder: 'INBOX',
      prefill: { uid: 42, folder: 'INBOX', messageId: '<m1@corvane.test>' },
      files: [],
    });
    expect(entries(form)).toEqual([
      ['to', 'ann@corvane.test'],
      ['cc', ''],
      ['bcc', 'b@x.test'],
      ['subject', 'Re: Plans'],
      ['body', 'Hi'],
      ['quoted_html', ''],
      ['html_body', '<p style="margin: 0">Hi</p>'],
      ['mode', 'reply'],
      ['folder', 'INBOX'],
      ['original_uid', '42'],
      ['original_folder', 'INBOX'],
      ['in_reply_to', '<m1@corvane.test>'],
    ]);
  });

  it('a draft goes as new; a file attached twice goes twice, in list order', () => {
    const a = new File(['aaa'], 'a.txt', { type: 'text/plain' });
    const b = new File(['bb'], 'b.pdf');
    const form = sendForm({
      to: 't@x.test',
      cc: '',
      bcc: '',
      subject: 'S',
      body: '',
      editorHtml: '',
      mode: 'draft',
      folder: 'Drafts',
      prefill: { id: 5 },
      files: [a, b, a],
    });
    expect(entries(form)).toEqual([
      ['to', 't@x.test'],
      ['cc', ''],
      ['bcc', ''],
      ['subject', 'S'],
      ['body', ''],
      ['quoted_html', ''],
      ['html_body', ''],
      ['mode', 'new'],
      ['folder', 'Drafts'],
      ['attachments[]', 'file:a.txt'],
      ['attachments[]', 'file:b.pdf'],
      ['attachments[]', 'file:a.txt'],
    ]);
  });
});
