import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { parseMailbox, parseMailboxList } from '../src/mail/address.js';
import { htmlToText, safeHtml } from '../src/mail/html.js';

describe('safe bodies', () => {
  test('active content is removed, ordinary markup is kept', () => {
    const cases: [string, string][] = [
      ['<p>Hi</p><script>alert(1)</script>', '<p>Hi</p>'],
      ['<p>Hi</p><SCRIPT src="x.js"></SCRIPT >', '<p>Hi</p>'],
      ['<img src="a.png" onerror="alert(1)">', '<img src="a.png">'],
      ['<img/onerror=alert(1) src=a.png>', '<img src=a.png>'],
      ['<a href="javascript:alert(1)">x</a>', '<a href="#">x</a>'],
      ['<a href=" java\tscript:alert(1)">x</a>', '<a href="#">x</a>'],
      ['<a href="jav&#x61;script:alert(1)">x</a>', '<a href="#">x</a>'],
      ["<a href='JAVASCRIPT:alert(1)'>x</a>", '<a href="#">x</a>'],
      ['<iframe src="https://x.test"></iframe><b>b</b>', '<b>b</b>'],
      ['<form action="https://x.test"><input></form>', '<input>'],
      ['<meta http-equiv="refresh" content="0;url=https://x.test">ok', 'ok'],
      ['<a href="https://example.test/?q=on=1">link</a>', '<a href="https://example.test/?q=on=1">link</a>'],
      [
        '<table bgcolor="#000"><tr><td style="color:#fff">x</td></tr></table>',
        '<table bgcolor="#000"><tr><td style="color:#fff">x</td></tr></table>',
      ],
      ['<p>one < two</p>', '<p>one < two</p>'],
      [
        '<p>Set online = yes and href=javascript:x in the config</p>',
        '<p>Set online = yes and href=javascript:x in the config</p>',
      ],
    ];
    for (const [input, expected] of cases) assert.equal(safeHtml(input), expected, input);
  });

  test('text of HTML bodies for previews and search', () => {
    assert.equal(htmlToText('<style>p{color:red}</style><p>A &amp; B</p><p>C&nbsp;&lt;D&gt;</p>'), 'A & B\nC <D>');
  });
});

describe('addresses', () => {
  test('single mailboxes in the forms people type', () => {
    const cases: [string, { name: string; address: string } | null][] = [
      ['ann@team.test', { name: '', address: 'ann@team.test' }],
      ['  Ann Archer <Ann@Team.Test> ', { name: 'Ann Archer', address: 'ann@team.test' }],
      ['"Archer, Ann" <ann@team.test>', { name: 'Archer, Ann', address: 'ann@team.test' }],
      ['<ann@team.test>', { name: '', address: 'ann@team.test' }],
      ['ann', null],
      ['ann@', null],
      ['Ann <ann@team>', null],
      ['a b@team.test', null],
    ];
    for (const [input, expected] of cases) assert.deepEqual(parseMailbox(input), expected, input);
  });

  test('lists split on commas and semicolons, not inside quotes', () => {
    const { mailboxes, invalid } = parseMailboxList('"Archer, Ann" <ann@team.test>; bob@team.test,, typo , ');
    assert.deepEqual(
      mailboxes.map((m) => m.address),
      ['ann@team.test', 'bob@team.test'],
    );
    assert.deepEqual(invalid, ['typo']);
  });
});
