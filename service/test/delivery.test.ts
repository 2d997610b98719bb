import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { Client, q, startService, type ServiceProcess } from './helpers/service.js';
import { S } from './helpers/shapes.js';
import type { ListPage, Message, MessageSummary, SendResponse } from '../../types/dedi.js';

let svc: ServiceProcess;
let control: Client;
let ann: Client;
let bob: Client;

before(async () => {
  svc = await startService({ seed: 'team.json' });
  control = new Client(svc.url);
});
after(async () => {
  await svc?.stop();
});
beforeEach(async () => {
  assert.equal((await control.post('/__test/reset')).status, 200);
  ann = await new Client(svc.url).signIn('ann@team.test', 'ann-pass-1');
  bob = await new Client(svc.url).signIn('bob@team.test', 'bob-pass-1');
});

const list = (who: Client, folder: string) =>
  who.ok<ListPage>('GET', `/api/dedi/messages?${q({ folder, page: 1 })}`, S.ListPage);
const send = (who: Client, fields: Record<string, string>) =>
  who.ok<SendResponse>('POST', '/api/mobile/dedi/send', S.SendResponse, fields);
const outbox = async () =>
  (await control.get('/__test/outbox')).body.messages as {
    recipients: string[];
    subject: string;
    from: string;
    inReplyTo: string;
    autoSubmitted: boolean;
    attachments: { filename: string; size: number }[];
  }[];
const deliver = (body: Record<string, unknown>) => control.post('/__test/deliver', body);
const newest = async (who: Client, folder: string): Promise<MessageSummary | undefined> =>
  (await list(who, folder)).messages[0];

describe('sending', () => {
  test('delivers to mailboxes of the service, queues the rest and files a copy in Sent', async () => {
    const result = await send(ann, {
      to: 'Bob Baker <bob@team.test>, friend@elsewhere.test',
      cc: 'dee@other.test',
      bcc: 'secret@elsewhere.test',
      subject: 'Plans',
      body: 'See you at 5 < 6.',
      quoted_html: '',
      html_body: '<p>See you at 5 &lt; 6.</p>',
      mode: 'new',
      folder: 'INBOX',
    });
    assert.deepEqual(result.delivered.sort(), ['bob@team.test', 'dee@other.test']);
    assert.deepEqual(result.queued.sort(), ['friend@elsewhere.test', 'secret@elsewhere.test']);

    const sent = await ann.ok<Message>(
      'GET',
      `/api/dedi/message/${result.sent.uid}?${q({ folder: 'Sent' })}`,
      S.Message,
    );
    assert.deepEqual(
      [sent.subject, sent.isRead, sent.messageId, sent.uuid],
      ['Plans', true, result.messageId, result.sent.uuid],
    );

    const received = (await newest(bob, 'INBOX'))!;
    assert.deepEqual([received.subject, received.isRead, received.from.address], ['Plans', false, 'ann@team.test']);
    const full = await bob.ok<Message>('GET', `/api/dedi/message/${received.uid}?${q({ folder: 'INBOX' })}`, S.Message);
    assert.equal(full.plainBody, 'See you at 5 < 6.');
    assert.deepEqual(
      full.cc.map((a) => a.address),
      ['dee@other.test'],
    );
    assert.ok(!JSON.stringify(full).includes('secret@'), 'Bcc recipients are not shown to others');
    assert.notEqual(full.uuid, sent.uuid);

    const queued = await outbox();
    assert.equal(queued.length, 1);
    assert.deepEqual(queued[0]!.recipients.sort(), ['friend@elsewhere.test', 'secret@elsewhere.test']);
    assert.equal(queued[0]!.from, 'Ann Archer <ann@team.test>');
  });

  test('multipart sends carry every attachments[] file to Sent and to the recipients', async () => {
    const form = new FormData();
    for (const [k, v] of Object.entries({
      to: 'bob@team.test',
      cc: '',
      bcc: '',
      subject: 'Files',
      body: 'two files',
      html_body: '',
      mode: 'new',
    })) {
      form.append(k, v);
    }
    form.append('attachments[]', new Blob([Buffer.from('hello file')], { type: 'text/plain' }), 'hello.txt');
    form.append('attachments[]', new Blob([Buffer.from('hello file')], { type: 'text/plain' }), 'hello.txt');
    form.append('attachments[]', new Blob([Buffer.alloc(3000, 1)], { type: 'image/png' }), 'pic.png');
    const answer = await ann.request<SendResponse>('POST', '/api/mobile/dedi/send', form);
    assert.equal(answer.status, 200, answer.text);
    S.SendResponse(answer.body);

    for (const [who, folder] of [
      [ann, 'Sent'],
      [bob, 'INBOX'],
    ] as const) {
      const row = (await newest(who, folder))!;
      assert.equal(row.hasAttachments, true);
      const message = await who.ok<Message>('GET', `/api/dedi/message/${row.uid}?${q({ folder })}`, S.Message);
      assert.deepEqual(
        message.attachments.map((a) => [a.filename, a.size, a.isImage]),
        [
          ['hello.txt', 10, false],
          ['hello.txt', 10, false],
          ['pic.png', 3000, true],
        ],
      );
      assert.equal(await (await fetch(message.attachments[0]!.url)).text(), 'hello file');
    }
  });

  test('a reply joins the conversation of the message it answers', async () => {
    const first = await send(ann, { to: 'bob@team.test', subject: 'Question', body: 'Is it done?' });
    const incoming = (await newest(bob, 'INBOX'))!;
    const original = await bob.ok<Message>(
      'GET',
      `/api/dedi/message/${incoming.uid}?${q({ folder: 'INBOX' })}`,
      S.Message,
    );
    assert.equal(original.messageId, first.messageId);
    // One reply names the message by its Message-ID, the other only by uid and folder.
    await send(bob, {
      to: 'ann@team.test',
      subject: 'Re: Question',
      body: 'Yes.',
      mode: 'reply',
      in_reply_to: original.messageId,
    });
    await send(bob, {
      to: 'ann@team.test',
      subject: 'Re: Question',
      body: 'And more.',
      mode: 'reply',
      original_uid: String(incoming.uid),
      original_folder: 'INBOX',
    });

    const reply = (await newest(ann, 'INBOX'))!;
    const thread = await ann.ok(
      'GET',
      `/api/dedi/message/${reply.uid}/thread?${q({ folder: 'INBOX' })}`,
      S.list(S.MessageSummary),
    );
    assert.deepEqual(
      thread.map((m) => [m.subject, m.folder]),
      [
        ['Question', 'Sent'],
        ['Re: Question', 'INBOX'],
        ['Re: Question', 'INBOX'],
      ],
    );
  });

  test("a client's own Message-ID names the message, and a send repeated with it sends nothing more", async () => {
    const fields = {
      to: 'bob@team.test, far@elsewhere.test',
      subject: 'Once',
      body: 'Only once.',
      message_id: '<c-42@team.test>',
    };
    const first = await send(ann, fields);
    assert.equal(first.messageId, '<c-42@team.test>');
    assert.equal(first.duplicate, undefined);
    const sent = await ann.ok<Message>(
      'GET',
      `/api/dedi/message/${first.sent.uid}?${q({ folder: 'Sent' })}`,
      S.Message,
    );
    assert.equal(sent.messageId, '<c-42@team.test>');

    // The answer was lost; the client tries again with the same Message-ID.
    const again = await send(ann, fields);
    assert.deepEqual(again, { ...first, delivered: [], queued: [], duplicate: true });
    assert.equal((await list(ann, 'Sent')).messages.filter((m) => m.subject === 'Once').length, 1);
    assert.equal((await list(bob, 'INBOX')).messages.filter((m) => m.subject === 'Once').length, 1);
    assert.equal((await outbox()).filter((m) => m.subject === 'Once').length, 1);

    // Another mailbox's Message-ID is its own matter; a malformed one is refused.
    const bobs = await send(bob, { ...fields, to: 'ann@team.test' });
    assert.equal(bobs.duplicate, undefined);
    const bad = await ann.post('/api/mobile/dedi/send', { ...fields, message_id: 'not-an-id' });
    assert.equal(bad.status, 400);
    assert.match(bad.body.error, /message_id/);
  });

  test('refuses what cannot be sent, with the texts the client knows', async () => {
    const many = Array.from({ length: 51 }, (_, i) => `r${i}@elsewhere.test`).join(', ');
    const cases: [Record<string, unknown>, RegExp][] = [
      [{ to: '', cc: 'bob@team.test', subject: 'x' }, /^Please specify at least one recipient\.$/],
      [{ to: 'bob@team.test, not an address', subject: 'x' }, /^Invalid To address: not an address$/],
      [{ to: 'bob@team.test', bcc: 'x@', subject: 'x' }, /^Invalid Bcc address/],
      [
        { to: many, subject: 'x' },
        /^This message has 51 recipients, above the per-message limit of 50\. Split it into smaller batches or contact support about bulk sending\.$/,
      ],
      [{ to: 'bob@team.test', subject: 'x', mode: 'broadcast' }, /mode/],
      [{ to: ['bob@team.test'], subject: 'x' }, /"to" must be text/],
    ];
    for (const [body, error] of cases) {
      const answer = await ann.post('/api/mobile/dedi/send', body);
      assert.equal(answer.status, 400, JSON.stringify(body));
      assert.match(answer.body.error, error);
    }
    assert.equal((await list(ann, 'Sent')).total, 1, 'nothing was filed');
    assert.deepEqual(await outbox(), []);
  });

  test('a mailbox that has sent its hourly allowance is told how long to wait', async () => {
    for (let i = 0; i < 3; i++) await send(bob, { to: 'ann@team.test', subject: `n${i}`, body: 'x' });
    const refused = await bob.post('/api/mobile/dedi/send', { to: 'ann@team.test', subject: 'one more', body: 'x' });
    assert.equal(refused.status, 429);
    assert.match(
      refused.body.error,
      /^You have reached your hourly sending limit\. Please wait about (60|59) minute\(s\) before sending again\.$/,
    );
    assert.equal((await list(bob, 'Sent')).total, 3);
  });

  test('uids in a folder only grow, also after the newest message is deleted', async () => {
    const uids: number[] = [];
    for (const subject of ['one', 'two']) {
      const answer = await deliver({ to: 'ann@team.test', from: 'Ext <ext@elsewhere.test>', subject, text: subject });
      uids.push(answer.body.delivered[0].uid);
    }
    await ann.ok('POST', '/api/dedi/action/delete', S.ActionResponse, { folder: 'INBOX', uids: [uids[1]] });
    const third = await deliver({
      to: 'ann@team.test',
      from: 'Ext <ext@elsewhere.test>',
      subject: 'three',
      text: 'three',
    });
    uids.push(third.body.delivered[0].uid);
    assert.ok(uids[0]! < uids[1]! && uids[1]! < uids[2]!, uids.join(' < '));
  });
});

describe('delivery steps', () => {
  test('rules act on incoming mail: move, label, mark read, star, delete and forward', async () => {
    const labels = await ann.ok('GET', '/api/dedi/labels', S.list(S.Label));
    const work = labels.find((l) => l.name === 'Work')!;
    const rules = [
      {
        name: 'Invoices',
        matchField: 'subject',
        matchType: 'contains',
        matchValue: 'INVOICE',
        action: 'move',
        actionValue: 'Projects/Alpha',
      },
      {
        name: 'Boss',
        matchField: 'from',
        matchType: 'equals',
        matchValue: 'boss@corp.test',
        action: 'label',
        actionValue: `label:${work.id}`,
      },
      {
        name: 'Boss read',
        matchField: 'from',
        matchType: 'ends_with',
        matchValue: '@corp.test',
        action: 'mark_read',
        actionValue: '',
      },
      {
        name: 'Urgent',
        matchField: 'body',
        matchType: 'contains',
        matchValue: 'urgent',
        action: 'star',
        actionValue: '',
      },
      {
        name: 'Ads',
        matchField: 'any',
        matchType: 'starts_with',
        matchValue: 'promo',
        action: 'delete',
        actionValue: '',
      },
      {
        name: 'To Bob',
        matchField: 'to',
        matchType: 'contains',
        matchValue: 'ann@team.test',
        action: 'forward',
        actionValue: '',
      },
      {
        name: 'Copies',
        matchField: 'subject',
        matchType: 'starts_with',
        matchValue: 'fyi',
        action: 'forward',
        actionValue: 'bob@team.test',
      },
      {
        name: 'Off',
        matchField: 'subject',
        matchType: 'contains',
        matchValue: 'invoice',
        action: 'move',
        actionValue: 'Archive',
        enabled: false,
      },
    ];
    for (const rule of rules) await ann.ok('POST', '/api/dedi/filters', S.RuleResponse, rule);

    const cases: {
      mail: Record<string, string>;
      folder: string;
      read: boolean;
      flagged: boolean;
      labelled: boolean;
    }[] = [
      {
        mail: { from: 'Shop <shop@elsewhere.test>', subject: 'Your invoice 42' },
        folder: 'Projects/Alpha',
        read: false,
        flagged: false,
        labelled: false,
      },
      {
        mail: { from: 'The Boss <boss@corp.test>', subject: 'Hello' },
        folder: 'INBOX',
        read: true,
        flagged: false,
        labelled: true,
      },
      {
        mail: { from: 'Ops <ops@elsewhere.test>', subject: 'Pager', text: 'This is URGENT.' },
        folder: 'INBOX',
        read: false,
        flagged: true,
        labelled: false,
      },
      {
        mail: { from: 'Promo Team <promo@elsewhere.test>', subject: 'Sale' },
        folder: 'Trash',
        read: false,
        flagged: false,
        labelled: false,
      },
      {
        mail: { from: 'Ops <ops@elsewhere.test>', subject: 'plain' },
        folder: 'INBOX',
        read: false,
        flagged: false,
        labelled: false,
      },
    ];
    for (const c of cases) {
      const answer = await deliver({ to: 'ann@team.test', text: 'body', ...c.mail });
      assert.equal(answer.status, 200, answer.text);
      const where = answer.body.delivered[0];
      assert.equal(where.folder, c.folder, c.mail.subject);
      const message = await ann.ok<Message>(
        'GET',
        `/api/dedi/message/${where.uid}?${q({ folder: where.folder })}`,
        S.Message,
      );
      assert.deepEqual([message.isRead, message.isFlagged], [c.read, c.flagged], c.mail.subject);
      const placed = await ann.ok(
        'GET',
        `/api/dedi/message-labels?${q({ folder: where.folder, uid: where.uid })}`,
        S.list(S.MessageLabel),
      );
      assert.equal(
        placed.some((p) => p.label.id === work.id),
        c.labelled,
        c.mail.subject,
      );
    }

    const before = (await list(bob, 'INBOX')).total;
    await deliver({ to: 'ann@team.test', from: 'Ext <ext@elsewhere.test>', subject: 'FYI: numbers', text: 'n' });
    const copy = (await newest(bob, 'INBOX'))!;
    assert.equal((await list(bob, 'INBOX')).total, before + 1);
    assert.deepEqual([copy.subject, copy.from.address], ['FYI: numbers', 'ext@elsewhere.test']);
  });

  test('forwarding rules cannot loop forever', async () => {
    await ann.ok('POST', '/api/dedi/filters', S.RuleResponse, {
      name: 'to bob',
      matchField: 'subject',
      matchType: 'contains',
      matchValue: 'loop',
      action: 'forward',
      actionValue: 'bob@team.test',
    });
    await bob.ok('POST', '/api/dedi/filters', S.RuleResponse, {
      name: 'to ann',
      matchField: 'subject',
      matchType: 'contains',
      matchValue: 'loop',
      action: 'forward',
      actionValue: 'ann@team.test',
    });
    const answer = await deliver({ to: 'ann@team.test', from: 'Ext <ext@elsewhere.test>', subject: 'loop', text: 'x' });
    assert.equal(answer.status, 200);
    const annCopies = (await list(ann, 'INBOX')).messages.filter((m) => m.subject === 'loop').length;
    const bobCopies = (await list(bob, 'INBOX')).messages.filter((m) => m.subject === 'loop').length;
    assert.ok(annCopies + bobCopies <= 4 && annCopies >= 1 && bobCopies >= 1, `${annCopies} + ${bobCopies}`);
  });

  test('mail from a blocked sender goes to Junk; unblocking lets it in again', async () => {
    await ann.ok('POST', '/api/dedi/action/block-sender', S.BlockSenderResponse, {
      email: 'Pest@Elsewhere.test',
      reason: 'spam',
    });
    const blocked = await deliver({
      to: 'ann@team.test',
      from: 'Pest <pest@elsewhere.test>',
      subject: 'again',
      text: 'x',
    });
    assert.equal(blocked.body.delivered[0].folder, 'Junk');
    await ann.ok('POST', '/api/dedi/action/unblock-sender', S.BlockSenderResponse, { email: 'pest@elsewhere.test' });
    const allowed = await deliver({
      to: 'ann@team.test',
      from: 'Pest <pest@elsewhere.test>',
      subject: 'again',
      text: 'x',
    });
    assert.equal(allowed.body.delivered[0].folder, 'INBOX');
  });

  test('the auto-reply answers each sender once, within its dates, and never generated mail', async () => {
    await bob.ok('POST', '/api/dedi/auto-reply', S.AutoReplyResponse, {
      enabled: true,
      subject: 'Away',
      body: 'Back Monday.',
      startDate: '',
      endDate: '',
      contactsOnly: false,
    });

    await send(ann, { to: 'bob@team.test', subject: 'Lunch?', body: 'Lunch?' });
    await send(ann, { to: 'bob@team.test', subject: 'Lunch tomorrow?', body: 'Or tomorrow?' });
    const replies = (await list(ann, 'INBOX')).messages.filter((m) => m.subject === 'Away');
    assert.equal(replies.length, 1, 'one reply per sender');
    const reply = await ann.ok<Message>(
      'GET',
      `/api/dedi/message/${replies[0]!.uid}?${q({ folder: 'INBOX' })}`,
      S.Message,
    );
    assert.deepEqual([reply.from.address, reply.plainBody], ['bob@team.test', 'Back Monday.']);
    assert.equal((await list(bob, 'Sent')).total, 0, 'auto-replies are not filed in Sent');

    const strangers: [Record<string, unknown>, boolean][] = [
      [{ from: 'Ext <ext@elsewhere.test>' }, true],
      [{ from: 'Robot <noreply@elsewhere.test>' }, false],
      [{ from: 'Other <other@elsewhere.test>', autoSubmitted: true }, false],
    ];
    for (const [mail, answered] of strangers) {
      await control.delete('/__test/outbox');
      await deliver({ to: 'bob@team.test', subject: 'Hi', text: 'hi', ...mail });
      const queued = await outbox();
      assert.equal(queued.length, answered ? 1 : 0, JSON.stringify(mail));
      if (answered)
        assert.deepEqual(
          [queued[0]!.subject, queued[0]!.autoSubmitted, queued[0]!.recipients],
          ['Away', true, ['ext@elsewhere.test']],
        );
    }

    // Saving again starts a new away period; outside its dates, and for strangers when contacts-only, no reply.
    const later = new Date(Date.now() + 5 * 86400_000).toISOString().slice(0, 10);
    const settings: [Record<string, unknown>, string, boolean][] = [
      [{ startDate: later, endDate: '' }, 'ext@elsewhere.test', false],
      [{ startDate: '', endDate: '', contactsOnly: true }, 'ext@elsewhere.test', false],
      [{ startDate: '', endDate: '', contactsOnly: false }, 'ext@elsewhere.test', true],
    ];
    for (const [change, sender, answered] of settings) {
      await bob.ok('POST', '/api/dedi/auto-reply', S.AutoReplyResponse, {
        enabled: true,
        subject: 'Away',
        body: 'Back Monday.',
        ...change,
      });
      await control.delete('/__test/outbox');
      await deliver({ to: 'bob@team.test', from: sender, subject: 'Hi', text: 'hi' });
      assert.equal((await outbox()).length, answered ? 1 : 0, JSON.stringify(change));
    }
  });

  test('scheduled mail is sent when due; a snoozed message comes back unread', async () => {
    const sendAt = new Date(Date.now() + 1200).toISOString();
    const scheduled = await ann.ok('POST', '/api/dedi/scheduled', S.ScheduledMessage, {
      to: 'bob@team.test',
      subject: 'Later',
      body: 'later',
      sendAt,
    });
    assert.deepEqual(
      (await ann.ok('GET', '/api/dedi/scheduled', S.list(S.ScheduledMessage))).map((s) => s.id),
      [scheduled.id],
    );
    assert.equal(
      (await ann.post('/api/dedi/scheduled', { to: 'bob@team.test', subject: 'x', sendAt: '2000-01-01T00:00:00Z' }))
        .status,
      400,
    );

    const hello = (await list(ann, 'INBOX')).messages.find((m) => m.subject === 'Hello Ann')!;
    const until = new Date(Date.now() + 1200).toISOString();
    const snoozed = await ann.ok('POST', '/api/dedi/snooze', S.SnoozedMessage, {
      folder: 'INBOX',
      uid: hello.uid,
      until,
    });
    assert.deepEqual([snoozed.folder, snoozed.uuid], ['Snoozed', hello.uuid]);
    assert.equal(
      (await list(ann, 'INBOX')).messages.some((m) => m.uuid === hello.uuid),
      false,
    );

    await sleep(1300);
    await control.post('/__test/run-due');
    assert.equal((await newest(bob, 'INBOX'))!.subject, 'Later');
    assert.deepEqual(await ann.ok('GET', '/api/dedi/scheduled', S.list(S.ScheduledMessage)), []);
    const back = (await list(ann, 'INBOX')).messages.find((m) => m.uuid === hello.uuid)!;
    assert.equal(back.isRead, false);
    assert.deepEqual(await ann.ok('GET', '/api/dedi/snooze', S.list(S.SnoozedMessage)), []);
  });

  test('cancelling a schedule or a snooze undoes it', async () => {
    const s = await ann.ok('POST', '/api/dedi/scheduled', S.ScheduledMessage, {
      to: 'bob@team.test',
      subject: 'Never',
      body: 'x',
      sendAt: new Date(Date.now() + 3600_000).toISOString(),
    });
    await ann.ok('DELETE', `/api/dedi/scheduled/${s.id}`, S.OkResponse);
    assert.equal((await ann.delete(`/api/dedi/scheduled/${s.id}`)).status, 404);
    const hello = (await list(ann, 'INBOX')).messages.find((m) => m.subject === 'Hello Ann')!;
    const z = await ann.ok('POST', '/api/dedi/snooze', S.SnoozedMessage, {
      folder: 'INBOX',
      uid: hello.uid,
      until: new Date(Date.now() + 3600_000).toISOString(),
    });
    await ann.ok('DELETE', `/api/dedi/snooze/${z.id}`, S.OkResponse);
    assert.ok((await list(ann, 'INBOX')).messages.some((m) => m.uuid === hello.uuid));
    // Other mailboxes cannot see or cancel them.
    assert.equal((await bob.delete(`/api/dedi/snooze/${z.id}`)).status, 404);
  });
});
