import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { Client, q, startService, type ServiceProcess } from './helpers/service.js';
import { S } from './helpers/shapes.js';
import type { ListPage } from '../../types/dedi.js';

let svc: ServiceProcess;
let ann: Client;
let bob: Client;

before(async () => {
  svc = await startService({ seed: 'team.json' });
});
after(async () => {
  await svc?.stop();
});
beforeEach(async () => {
  assert.equal((await new Client(svc.url).post('/__test/reset')).status, 200);
  ann = await new Client(svc.url).signIn('ann@team.test', 'ann-pass-1');
  bob = await new Client(svc.url).signIn('bob@team.test', 'bob-pass-1');
});

/** Sends each body and expects a 400 with a JSON error. */
async function refuses(who: Client, method: string, path: string, bodies: unknown[], status = 400): Promise<void> {
  for (const body of bodies) {
    const answer = await who.request(method, path, body);
    assert.equal(answer.status, status, `${method} ${path} ${JSON.stringify(body)}: ${answer.text}`);
    S.ErrorResponse(answer.body);
  }
}

describe('profile and preferences', () => {
  test('the user record has every field, and a profile update changes only what it names', async () => {
    const user = await ann.ok('GET', '/api/dedi/user', S.User);
    assert.deepEqual(
      [user.email, user.name, user.pageSize, user.theme, user.isAdmin],
      ['ann@team.test', 'Ann Archer', 50, 'system', false],
    );
    const photo = 'data:image/png;base64,iVBORw0KGgo=';
    const updated = await ann.ok('POST', '/api/dedi/user/profile', S.ProfileResponse, {
      name: ' Ann A. ',
      signature: 'Ann\nTeam',
      photo,
      recoveryEmail: 'Ann@Backup.test',
    });
    assert.deepEqual(
      [updated.user.name, updated.user.signature, updated.user.photo, updated.user.recoveryEmail],
      ['Ann A.', 'Ann\nTeam', photo, 'ann@backup.test'],
    );
    const cleared = await ann.ok('POST', '/api/dedi/user/profile', S.ProfileResponse, { photo: '' });
    assert.deepEqual([cleared.user.photo, cleared.user.name], ['', 'Ann A.']);
    await refuses(ann, 'POST', '/api/dedi/user/profile', [
      { photo: 'javascript:alert(1)' },
      { recoveryEmail: 'not-mail' },
      { recoveryEmail: 'ann@team.test' },
      { name: 42 },
    ]);
  });

  test('preferences: partial updates answered with the result, validated field by field', async () => {
    const prefs = await ann.ok('GET', '/api/dedi/preferences', S.Preferences);
    assert.equal(prefs.warnExternalEmail, false);
    const signatures = await ann.ok('GET', '/api/dedi/signatures', S.list(S.Signature));
    const changed = await ann.ok('POST', '/api/dedi/preferences', S.Preferences, {
      warnExternalEmail: true,
      pageSize: 25,
      timezone: 'Europe/Berlin',
      defaultExternalSignatureId: signatures[0]!.id,
    });
    assert.deepEqual(
      {
        ...prefs,
        warnExternalEmail: true,
        pageSize: 25,
        timezone: 'Europe/Berlin',
        defaultExternalSignatureId: signatures[0]!.id,
      },
      changed,
    );
    assert.deepEqual(await ann.ok('GET', '/api/dedi/preferences', S.Preferences), changed);
    assert.equal((await ann.ok('GET', '/api/dedi/user', S.User)).warnExternalEmail, true);
    // The page size applies to lists.
    const page = await ann.ok<ListPage>('GET', `/api/dedi/messages?${q({ folder: 'INBOX' })}`, S.ListPage);
    assert.equal(page.pageSize, 25);
    const reset = await ann.ok('POST', '/api/dedi/preferences', S.Preferences, { defaultExternalSignatureId: null });
    assert.equal(reset.defaultExternalSignatureId, null);

    await refuses(ann, 'POST', '/api/dedi/preferences', [
      { theme: 'sepia' },
      { pageSize: 5000 },
      { pageSize: '20' },
      { timezone: 'Mars/Olympus' },
      { warnExternalEmail: 'yes' },
      { defaultInternalSignatureId: 99999 },
    ]);
    // Another mailbox's signature cannot become a default.
    await refuses(bob, 'POST', '/api/dedi/preferences', [{ defaultInternalSignatureId: signatures[0]!.id }]);
  });
});

describe('labels', () => {
  test('create, rename, place on messages, remove; at most ten', async () => {
    const created = await ann.ok('POST', '/api/dedi/labels', S.Label, { name: 'Travel', color: '#0485f7' });
    assert.equal(created.color, '#0485F7');
    const renamed = await ann.ok('PUT', `/api/dedi/labels/${created.id}`, S.Label, { name: 'Trips', color: '#22C55E' });
    assert.deepEqual(renamed, { id: created.id, name: 'Trips', color: '#22C55E' });

    const inbox = await ann.ok<ListPage>('GET', `/api/dedi/messages?${q({ folder: 'INBOX' })}`, S.ListPage);
    const uid = inbox.messages[0]!.uid;
    const placed = await ann.ok('POST', '/api/dedi/message-labels', S.MessageLabel, {
      labelId: created.id,
      folder: 'INBOX',
      uid,
    });
    const twice = await ann.ok('POST', '/api/dedi/message-labels', S.MessageLabel, {
      labelId: created.id,
      folder: 'INBOX',
      uid,
    });
    assert.equal(twice.id, placed.id, 'placing a label twice keeps one placement');
    const onMessage = await ann.ok(
      'GET',
      `/api/dedi/message-labels?${q({ folder: 'INBOX', uid })}`,
      S.list(S.MessageLabel),
    );
    assert.deepEqual(onMessage, [{ id: placed.id, label: renamed }]);
    assert.equal(
      (await ann.ok<ListPage>('GET', `/api/dedi/messages?${q({ folder: `__label_${created.id}` })}`, S.ListPage)).total,
      1,
    );

    await ann.ok('DELETE', `/api/dedi/message-labels/${placed.id}`, S.OkResponse);
    assert.deepEqual(
      await ann.ok('GET', `/api/dedi/message-labels?${q({ folder: 'INBOX', uid })}`, S.list(S.MessageLabel)),
      [],
    );
    await ann.ok('DELETE', `/api/dedi/labels/${created.id}`, S.OkResponse);
    assert.equal((await ann.get(`/api/dedi/messages?${q({ folder: `__label_${created.id}` })}`)).status, 404);

    for (let i = (await ann.ok('GET', '/api/dedi/labels', S.list(S.Label))).length; i < 10; i++) {
      await ann.ok('POST', '/api/dedi/labels', S.Label, { name: `L${i}`, color: '#111111' });
    }
    const eleventh = await ann.post('/api/dedi/labels', { name: 'One too many', color: '#111111' });
    assert.equal(eleventh.status, 400);
    assert.equal(eleventh.body.error, 'You can create up to 10 labels.');
  });

  test("bad label requests and other mailboxes' labels are refused", async () => {
    const work = (await ann.ok('GET', '/api/dedi/labels', S.list(S.Label)))[0]!;
    await refuses(ann, 'POST', '/api/dedi/labels', [
      { name: '', color: '#111111' },
      { name: 'X', color: 'red' },
      { name: 'X' },
    ]);
    await refuses(ann, 'POST', '/api/dedi/labels', [{ name: 'work', color: '#111111' }], 409);
    await refuses(bob, 'PUT', `/api/dedi/labels/${work.id}`, [{ name: 'Mine', color: '#111111' }], 404);
    await refuses(bob, 'DELETE', `/api/dedi/labels/${work.id}`, [undefined], 404);
    await refuses(bob, 'POST', '/api/dedi/message-labels', [{ labelId: work.id, folder: 'INBOX', uid: 1 }], 404);
    const placement = (
      await ann.ok('GET', `/api/dedi/message-labels?${q({ folder: 'INBOX', uid: 1 })}`, S.list(S.MessageLabel))
    )[0]!;
    await refuses(bob, 'DELETE', `/api/dedi/message-labels/${placement.id}`, [undefined], 404);
  });
});

describe('contacts and suggestions', () => {
  test('contacts: add, search, edit, remove; one entry per address', async () => {
    const added = await ann.ok('POST', '/api/dedi/contacts', S.Contact, { email: ' Zed@Zoo.test ', name: ' Zed ' });
    assert.deepEqual([added.email, added.name], ['zed@zoo.test', 'Zed']);
    await refuses(ann, 'POST', '/api/dedi/contacts', [{ email: 'zed@zoo.test' }], 409);
    await refuses(ann, 'POST', '/api/dedi/contacts', [{ email: 'nope' }, { name: 'x' }]);
    assert.deepEqual(
      (await ann.ok('GET', `/api/dedi/contacts?${q({ q: 'ZOO' })}`, S.list(S.Contact))).map((c) => c.email),
      ['zed@zoo.test'],
    );
    assert.equal((await ann.ok('GET', '/api/dedi/contacts', S.list(S.Contact))).length, 2);
    const edited = await ann.ok('PUT', `/api/dedi/contacts/${added.id}`, S.Contact, {
      email: 'zed@zoo.test',
      name: 'Zed Zoo',
    });
    assert.equal(edited.name, 'Zed Zoo');
    await ann.ok('DELETE', `/api/dedi/contacts/${added.id}`, S.OkResponse);
    await refuses(ann, 'DELETE', `/api/dedi/contacts/${added.id}`, [undefined], 404);
  });

  test('suggestions come from contacts, sent mail and colleagues, without duplicates or oneself', async () => {
    await ann.ok('POST', '/api/mobile/dedi/send', S.SendResponse, {
      to: 'Pat Quinn <pat@elsewhere.test>',
      subject: 's',
      body: 'b',
    });
    const all = await ann.ok('GET', '/api/dedi/recipient-suggestions', S.list(S.RecipientSuggestion));
    assert.deepEqual(
      all.map((s) => [s.email, s.source]),
      [
        ['bob@team.test', 'contacts'],
        ['pat@elsewhere.test', 'recent'],
      ],
    );
    const pat = await ann.ok(
      'GET',
      `/api/dedi/recipient-suggestions?${q({ q: 'pat' })}`,
      S.list(S.RecipientSuggestion),
    );
    assert.deepEqual(pat, [{ email: 'pat@elsewhere.test', name: 'Pat Quinn', source: 'recent' }]);
    const colleagues = await bob.ok(
      'GET',
      `/api/dedi/recipient-suggestions?${q({ q: 'ann' })}`,
      S.list(S.RecipientSuggestion),
    );
    assert.deepEqual(colleagues, [{ email: 'ann@team.test', name: 'Ann Archer', source: 'directory' }]);
  });
});

describe('signatures and templates', () => {
  test('one default signature at a time; deleting a default signature clears the preference', async () => {
    const first = (await ann.ok('GET', '/api/dedi/signatures', S.list(S.Signature)))[0]!;
    const second = await ann.ok('POST', '/api/dedi/signatures', S.Signature, {
      name: 'Long',
      body: 'Ann Archer\nTeam',
      isDefault: true,
    });
    let all = await ann.ok('GET', '/api/dedi/signatures', S.list(S.Signature));
    assert.deepEqual(
      all.map((s) => [s.id, s.isDefault]),
      [
        [first.id, false],
        [second.id, true],
      ],
    );
    await ann.ok('PUT', `/api/dedi/signatures/${first.id}`, S.Signature, {
      name: 'Short',
      body: 'A.',
      isDefault: true,
    });
    all = await ann.ok('GET', '/api/dedi/signatures', S.list(S.Signature));
    assert.deepEqual(
      all.map((s) => s.isDefault),
      [true, false],
    );

    await ann.ok('POST', '/api/dedi/preferences', S.Preferences, { defaultInternalSignatureId: second.id });
    await ann.ok('DELETE', `/api/dedi/signatures/${second.id}`, S.OkResponse);
    assert.equal((await ann.ok('GET', '/api/dedi/preferences', S.Preferences)).defaultInternalSignatureId, null);
    await refuses(ann, 'POST', '/api/dedi/signatures', [
      { name: ' ', body: 'x' },
      { name: 'x', isDefault: 'yes' },
    ]);
    await refuses(bob, 'PUT', `/api/dedi/signatures/${first.id}`, [{ name: 'x', body: 'y' }], 404);
  });

  test('templates: create, update, count uses, delete; a subject or a message is required', async () => {
    const created = await ann.ok('POST', '/api/dedi/templates', S.Template, {
      name: 'Intro',
      subject: 'Hello',
      body: '',
      category: 'sales',
    });
    assert.deepEqual([created.usageCount, created.category], [0, 'sales']);
    const updated = await ann.ok('PUT', `/api/dedi/templates/${created.id}`, S.Template, {
      name: 'Intro',
      subject: '',
      body: 'Hi!',
      category: 'follow-up',
    });
    assert.deepEqual([updated.subject, updated.body, updated.category], ['', 'Hi!', 'follow-up']);
    await ann.ok('POST', `/api/dedi/templates/${created.id}/use`, S.Template);
    const used = await ann.ok('POST', `/api/dedi/templates/${created.id}/use`, S.Template);
    assert.equal(used.usageCount, 2);
    assert.equal(
      (await ann.ok('GET', '/api/dedi/templates', S.list(S.Template))).find((t) => t.id === created.id)!.usageCount,
      2,
    );
    await ann.ok('DELETE', `/api/dedi/templates/${created.id}`, S.OkResponse);
    await refuses(ann, 'POST', '/api/dedi/templates', [
      { name: 'Empty', subject: ' ', body: ' ' },
      { name: '', subject: 'x' },
      { name: 'x', subject: 'x', category: 'legal' },
      { name: 'x'.repeat(256), subject: 'x' },
    ]);
    await refuses(ann, 'POST', `/api/dedi/templates/${created.id}/use`, [{}], 404);
  });
});

describe('rules, auto-reply and blocked senders', () => {
  test('rules are validated, kept in order, and may answer with a warning', async () => {
    const labels = await ann.ok('GET', '/api/dedi/labels', S.list(S.Label));
    const base = { name: 'R', matchField: 'from', matchType: 'contains', matchValue: 'x', enabled: true };
    const move = await ann.ok('POST', '/api/dedi/filters', S.RuleResponse, {
      ...base,
      name: 'A',
      action: 'move',
      actionValue: 'Receipts',
    });
    const label = await ann.ok('POST', '/api/dedi/filters', S.RuleResponse, {
      ...base,
      name: 'B',
      action: 'label',
      actionValue: `label:${labels[0]!.id}`,
    });
    const noAddress = await ann.ok('POST', '/api/dedi/filters', S.RuleResponse, {
      ...base,
      name: 'C',
      action: 'forward',
      actionValue: '',
    });
    const markRead = await ann.ok('POST', '/api/dedi/filters', S.RuleResponse, {
      ...base,
      name: 'D',
      action: 'mark_read',
      actionValue: 'ignored',
    });
    assert.equal(move.warning, undefined);
    assert.match(noAddress.warning ?? '', /forward/);
    assert.equal(markRead.actionValue, '');
    assert.deepEqual(
      (await ann.ok('GET', '/api/dedi/filters', S.list(S.Rule))).map((r) => r.name),
      ['A', 'B', 'C', 'D'],
    );

    const updated = await ann.ok('PUT', `/api/dedi/filters/${label.id}`, S.RuleResponse, {
      ...base,
      name: 'B2',
      matchType: 'equals',
      action: 'star',
      actionValue: '',
    });
    assert.deepEqual([updated.id, updated.name, updated.action], [label.id, 'B2', 'star']);
    await ann.ok('DELETE', `/api/dedi/filters/${move.id}`, S.OkResponse);
    assert.deepEqual(
      (await ann.ok('GET', '/api/dedi/filters', S.list(S.Rule))).map((r) => r.name),
      ['B2', 'C', 'D'],
    );

    await refuses(ann, 'POST', '/api/dedi/filters', [
      { ...base, action: 'move', actionValue: 'Nowhere' },
      { ...base, action: 'move', actionValue: '__favorites' },
      { ...base, action: 'label', actionValue: 'label:9999' },
      { ...base, action: 'label', actionValue: 'Work' },
      { ...base, action: 'forward', actionValue: 'not mail' },
      { ...base, action: 'forward', actionValue: 'ann@team.test' },
      { ...base, action: 'explode', actionValue: '' },
      { ...base, matchField: 'cc', action: 'star' },
      { ...base, matchType: 'regex', action: 'star' },
      { ...base, name: '', action: 'star' },
    ]);
    await refuses(bob, 'DELETE', `/api/dedi/filters/${label.id}`, [undefined], 404);
  });

  test('auto-reply: defaults, saving the whole record, date checks and warnings', async () => {
    assert.deepEqual(await ann.ok('GET', '/api/dedi/auto-reply', S.AutoReply), {
      enabled: false,
      subject: 'Out of Office',
      body: '',
      startDate: '',
      endDate: '',
      contactsOnly: false,
    });
    const record = {
      enabled: true,
      subject: 'Away',
      body: 'Back soon',
      startDate: '2026-01-01',
      endDate: '2099-12-31',
      contactsOnly: true,
    };
    const saved = await ann.ok('POST', '/api/dedi/auto-reply', S.AutoReplyResponse, record);
    assert.equal(saved.warning, undefined);
    assert.deepEqual(await ann.ok('GET', '/api/dedi/auto-reply', S.AutoReply), record);

    const past = await ann.ok('POST', '/api/dedi/auto-reply', S.AutoReplyResponse, {
      ...record,
      startDate: '',
      endDate: '2001-01-01',
    });
    assert.match(past.warning ?? '', /end date/);
    const lonely = await bob.ok('POST', '/api/dedi/auto-reply', S.AutoReplyResponse, {
      ...record,
      startDate: '',
      endDate: '',
    });
    assert.match(lonely.warning ?? '', /contacts/);
    await refuses(ann, 'POST', '/api/dedi/auto-reply', [
      { ...record, startDate: '01/02/2026' },
      { ...record, startDate: '2026-05-01', endDate: '2026-04-01' },
      { ...record, enabled: 'on' },
    ]);
  });

  test('blocked senders: block, list, block again, unblock', async () => {
    const blocked = await ann.ok('POST', '/api/dedi/action/block-sender', S.BlockSenderResponse, {
      email: 'Bob@Team.test',
      reason: '',
    });
    assert.equal(blocked.blocked!.email, 'bob@team.test');
    assert.match(blocked.warning ?? '', /contacts/, 'Bob is a contact of Ann');
    const again = await ann.ok('POST', '/api/dedi/action/block-sender', S.BlockSenderResponse, {
      email: 'bob@team.test',
    });
    assert.equal(again.blocked!.id, blocked.blocked!.id);
    assert.deepEqual(
      (await ann.ok('GET', '/api/dedi/blocked-senders', S.list(S.BlockedSender))).map((b) => b.email),
      ['bob@team.test'],
    );
    const unblocked = await ann.ok('POST', '/api/dedi/action/unblock-sender', S.BlockSenderResponse, {
      email: 'bob@team.test',
    });
    assert.equal(unblocked.warning, undefined);
    const unknown = await ann.ok('POST', '/api/dedi/action/unblock-sender', S.BlockSenderResponse, {
      email: 'bob@team.test',
    });
    assert.match(unknown.warning ?? '', /not blocked/);
    await refuses(ann, 'POST', '/api/dedi/action/block-sender', [{ email: 'ann@team.test' }, { email: '' }, {}]);
  });
});
