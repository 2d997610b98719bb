import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { Client, q, startService, type ServiceProcess } from './helpers/service.js';
import { S } from './helpers/shapes.js';
import type { Folder, ListPage, Message, MessageSummary } from '../../types/dedi.js';

let svc: ServiceProcess;
let ann: Client;

before(async () => {
  svc = await startService({ seed: 'team.json' });
});
after(async () => {
  await svc?.stop();
});

/** A fresh store (seeded from team.json) and a new session for Ann. */
async function fresh(): Promise<void> {
  const control = new Client(svc.url);
  assert.equal((await control.post('/__test/reset')).status, 200);
  ann = await new Client(svc.url).signIn('ann@team.test', 'ann-pass-1');
}

const list = (folder: string, extra: Record<string, string | number> = {}) =>
  ann.ok<ListPage>('GET', `/api/dedi/messages?${q({ folder, page: 1, ...extra })}`, S.ListPage);
const open = (uid: number, folder: string, safe = 1) =>
  ann.ok<Message>('GET', `/api/dedi/message/${uid}?${q({ folder, safe })}`, S.Message);
const bySubject = (page: { messages: MessageSummary[] }, subject: string) => {
  const found = page.messages.find((m) => m.subject === subject);
  assert.ok(found, `no message "${subject}" in ${page.messages.map((m) => m.subject).join(', ')}`);
  return found;
};
const findFolder = (tree: Folder[], name: string): Folder | undefined => {
  for (const f of tree) {
    if (f.name === name) return f;
    const inner = findFolder(f.children, name);
    if (inner) return inner;
  }
  return undefined;
};

describe('reading', () => {
  before(fresh);

  test("the watcher's three paths answer JSON of the shared shapes", async () => {
    const folders = await ann.ok('GET', '/api/dedi/folders', S.list(S.Folder));
    const page = await ann.ok('GET', '/api/dedi/messages?folder=INBOX&page=1', S.ListPage);
    const first = page.messages[0]!;
    const message = await ann.ok('GET', `/api/dedi/message/${first.uid}?folder=INBOX&safe=1&peek=1`, S.Message);
    assert.equal(folders[0]!.role, 'inbox');
    assert.equal(message.uuid, first.uuid);
    // Reading with peek does not change the read state.
    assert.equal((await list('INBOX')).messages[0]!.isRead, first.isRead);
  });

  test('the folder tree nests user folders and its counts agree with the lists', async () => {
    const tree = await ann.ok('GET', '/api/dedi/folders', S.list(S.Folder));
    assert.deepEqual(
      tree.map((f) => [f.name, f.role ?? null]),
      [
        ['INBOX', 'inbox'],
        ['Sent', 'sent'],
        ['Drafts', 'drafts'],
        ['Junk', 'junk'],
        ['Trash', 'trash'],
        ['Archive', 'archive'],
        ['Projects', null],
        ['Receipts', null],
      ],
    );
    const alpha = findFolder(tree, 'Projects/Alpha')!;
    assert.equal(alpha.displayName, 'Alpha');
    assert.equal(tree.find((f) => f.name === 'Projects')!.children[0], alpha);
    for (const name of ['INBOX', 'Sent', 'Drafts', 'Archive']) {
      const page = await list(name);
      const folder = findFolder(tree, name)!;
      assert.equal(folder.messageCount, page.total, name);
      assert.equal(folder.unreadCount, page.unreadCount, name);
    }
  });

  test('lists are newest first, paged, and filter unread mail', async () => {
    const all = await list('INBOX');
    assert.deepEqual(
      all.messages.map((m) => m.subject),
      ['Weekly news', 'A photo', 'Hello Ann'],
    );
    assert.equal(all.total, 3);
    assert.equal(all.unreadCount, 2);
    assert.equal(all.totalPages, 1);

    const page2 = await list('INBOX', { page: 2, limit: 2 });
    assert.deepEqual([page2.page, page2.totalPages, page2.total], [2, 2, 3]);
    assert.deepEqual(
      page2.messages.map((m) => m.subject),
      ['Hello Ann'],
    );
    const beyond = await list('INBOX', { page: 9, limit: 2 });
    assert.deepEqual(beyond.messages, []);

    const unread = await list('INBOX', { filter: 'unread' });
    assert.deepEqual(
      unread.messages.map((m) => m.subject),
      ['Weekly news', 'A photo'],
    );
    assert.equal(unread.total, 2);
  });

  test('addresses carry name, address, display and short display', async () => {
    const hello = bySubject(await list('INBOX'), 'Hello Ann');
    assert.deepEqual(hello.from, {
      name: 'Bob Baker',
      address: 'bob@team.test',
      display: 'Bob Baker <bob@team.test>',
      displayShort: 'Bob Baker',
    });
    assert.deepEqual(hello.to, [
      { name: '', address: 'ann@team.test', display: 'ann@team.test', displayShort: 'ann@team.test' },
    ]);
    assert.equal(hello.contentPreview, 'First message: a < b and c > d.');
  });

  test("virtual lists: starred mail and one label's mail, each row with its own folder", async () => {
    const favorites = await list('__favorites');
    assert.deepEqual(
      favorites.messages.map((m) => [m.subject, m.folder]),
      [['A photo', 'INBOX']],
    );
    const labels = await ann.ok('GET', '/api/dedi/labels', S.list(S.Label));
    const work = labels.find((l) => l.name === 'Work')!;
    const labelled = await list(`__label_${work.id}`);
    assert.deepEqual(
      labelled.messages.map((m) => m.subject),
      ['Hello Ann'],
    );
    assert.equal((await ann.get(`/api/dedi/messages?${q({ folder: '__label_999' })}`)).status, 404);
  });

  test('an opened message has bodies, recipients, details and downloadable attachments', async () => {
    const photo = bySubject(await list('INBOX'), 'A photo');
    const message = await open(photo.uid, 'INBOX');
    assert.equal(message.uuid, photo.uuid);
    assert.match(message.messageId, /^<.+@.+>$/);
    assert.deepEqual(message.details.security, { method: 'tls', encrypted: false });
    assert.equal(message.details.mailedBy, 'team.test');
    assert.deepEqual(
      message.attachments.map((a) => [a.partId, a.filename, a.isImage, a.contentType]),
      [
        ['2', 'dot.png', true, 'image/png'],
        ['3', 'notes.txt', false, 'text/plain'],
      ],
    );
    // The address works without any header, as an <img> or a download link needs.
    const png = await fetch(message.attachments[0]!.url);
    assert.equal(png.status, 200);
    assert.equal(png.headers.get('content-type'), 'image/png');
    assert.equal(
      Buffer.from(await png.arrayBuffer())
        .subarray(1, 4)
        .toString(),
      'PNG',
    );
    const txt = await fetch(message.attachments[1]!.url);
    assert.equal(await txt.text(), 'plain notes');
    assert.match(txt.headers.get('content-disposition') ?? '', /^attachment; filename="notes.txt"/);
    assert.equal(txt.headers.get('content-type'), 'application/octet-stream');
  });

  test('attachment addresses cannot be altered, and the bearer token works too', async () => {
    const photo = bySubject(await list('INBOX'), 'A photo');
    const message = await open(photo.uid, 'INBOX');
    const url = new URL(message.attachments[1]!.url);
    const tampered = [
      url.href.replace(`/${photo.uid}/3?`, `/${photo.uid}/2?`),
      url.href.replace(/sig=[^&]+/, 'sig=AAAA'),
      url.href.replace(/expires=\d+/, `expires=${Math.floor(Date.now() / 1000) + 999999}`),
      url.href.replace(/sig=[^&]+&?/, ''),
    ];
    for (const href of tampered) assert.equal((await fetch(href)).status, 403, href);
    const viaBearer = await ann.get(`/api/dedi/attachment/${photo.uid}/3?${q({ folder: 'INBOX' })}`);
    assert.equal(viaBearer.status, 200);
    assert.equal(viaBearer.text, 'plain notes');
    assert.equal((await ann.get(`/api/dedi/attachment/${photo.uid}/9?${q({ folder: 'INBOX' })}`)).status, 404);
  });

  test('safe=1 strips active content from HTML bodies; safe=0 gives the body as stored', async () => {
    const photo = bySubject(await list('INBOX'), 'A photo');
    const safe = await open(photo.uid, 'INBOX', 1);
    assert.doesNotMatch(safe.htmlBody, /<script|onclick/i);
    assert.match(safe.htmlBody, /Look/);
    const raw = await open(photo.uid, 'INBOX', 0);
    assert.match(raw.htmlBody, /<script>alert\(1\)<\/script>/);
  });

  test('a message opens by uuid from any folder and reports where it is', async () => {
    const reply = bySubject(await list('Sent'), 'Re: Hello Ann');
    const found = await ann.ok<Message>('GET', `/api/dedi/message/uuid/${reply.uuid}?safe=1`, S.Message);
    assert.deepEqual([found.folder, found.uid], ['Sent', reply.uid]);
    assert.equal((await ann.get('/api/dedi/message/uuid/not-a-uuid')).status, 400);
    assert.equal((await ann.get('/api/dedi/message/uuid/00000000-0000-4000-8000-000000000000')).status, 404);
  });

  test('the thread holds the conversation across folders, oldest first', async () => {
    const hello = bySubject(await list('INBOX'), 'Hello Ann');
    const thread = await ann.ok(
      'GET',
      `/api/dedi/message/${hello.uid}/thread?${q({ folder: 'INBOX' })}`,
      S.list(S.MessageSummary),
    );
    assert.deepEqual(
      thread.map((m) => [m.subject, m.folder]),
      [
        ['Hello Ann', 'INBOX'],
        ['Re: Hello Ann', 'Sent'],
      ],
    );
    const single = bySubject(await list('INBOX'), 'Weekly news');
    const alone = await ann.ok(
      'GET',
      `/api/dedi/message/${single.uid}/thread?${q({ folder: 'INBOX' })}`,
      S.list(S.MessageSummary),
    );
    assert.equal(alone.length, 1);
  });

  test('search looks in one folder at subjects, people and text, case-insensitively', async () => {
    const cases: [string, string, string[]][] = [
      ['INBOX', 'PHOTO', ['A photo']],
      ['INBOX', 'a < b', ['Hello Ann']],
      ['INBOX', 'bob baker', ['A photo', 'Hello Ann']],
      ['INBOX', 'news of the week', ['Weekly news']],
      ['Sent', 'hello', ['Re: Hello Ann']],
      ['INBOX', '100%', []],
      ['__favorites', 'photo', ['A photo']],
    ];
    for (const [folder, text, subjects] of cases) {
      const result = await ann.ok('GET', `/api/dedi/search?${q({ q: text, folder })}`, S.SearchResult);
      assert.deepEqual(
        result.messages.map((m) => m.subject),
        subjects,
        `${folder}: ${text}`,
      );
      assert.equal(result.total, subjects.length);
    }
  });

  test('quota, large messages and mailboxes without limit or without quota', async () => {
    const quota = (await ann.ok('GET', '/api/dedi/quota', S.QuotaResponse)).quota!;
    assert.equal(quota.limitBytes, 10_000_000);
    assert.equal(quota.remainingBytes, 10_000_000 - quota.usedBytes);
    assert.ok(quota.usedBytes > 400_000 && quota.usedPercent > 4 && quota.usedPercent < 10, JSON.stringify(quota));
    const large = await ann.ok('GET', '/api/dedi/large-messages?limit=20', S.LargeMessagesResponse);
    assert.deepEqual(
      large.messages.map((m) => [m.subject, m.folder, m.from, m.hasAttachments]),
      [['Big file', 'Archive', 'Files <files@elsewhere.test>', true]],
    );
    const bob = await new Client(svc.url).signIn('bob@team.test', 'bob-pass-1');
    assert.deepEqual((await bob.ok('GET', '/api/dedi/quota', S.QuotaResponse)).quota, {
      usedBytes: 0,
      limitBytes: null,
      remainingBytes: null,
      usedPercent: 0,
    });
    const dee = await new Client(svc.url).signIn('dee@other.test', 'dee-pass-1');
    assert.equal((await dee.ok('GET', '/api/dedi/quota', S.QuotaResponse)).quota, null);
  });

  test('bad reading requests are refused with 400 or 404 and a JSON error', async () => {
    const cases: [string, number][] = [
      [`/api/dedi/messages?${q({ folder: 'INBOX', page: 0 })}`, 400],
      [`/api/dedi/messages?${q({ folder: 'INBOX', page: 'two' })}`, 400],
      [`/api/dedi/messages?${q({ folder: 'INBOX', filter: 'starred' })}`, 400],
      [`/api/dedi/messages?${q({ folder: 'Nope' })}`, 404],
      [`/api/dedi/messages?${q({ folder: '../../etc/passwd' })}`, 404],
      [`/api/dedi/message/abc?${q({ folder: 'INBOX' })}`, 400],
      [`/api/dedi/message/999?${q({ folder: 'INBOX' })}`, 404],
      [`/api/dedi/message/1?${q({ folder: 'INBOX', safe: 'maybe' })}`, 400],
      [`/api/dedi/message/1?${q({ folder: '__favorites' })}`, 400],
      [`/api/dedi/search?${q({ q: '   ', folder: 'INBOX' })}`, 400],
      ['/api/dedi/large-messages?limit=0', 400],
      ['/api/dedi/nothing-here', 404],
    ];
    for (const [path, status] of cases) {
      const answer = await ann.get(path);
      assert.equal(answer.status, status, path);
      S.ErrorResponse(answer.body);
    }
  });

  test('oversized bodies are refused with 413; cross-origin calls are allowed (bearer tokens, no cookies)', async () => {
    const huge = await ann.post('/api/dedi/user/profile', { signature: 'x'.repeat(5 * 1024 * 1024) });
    assert.equal(huge.status, 413);
    S.ErrorResponse(huge.body);
    const preflight = await ann.request('OPTIONS', '/api/dedi/folders', undefined, {
      Origin: 'http://localhost:1420',
      'Access-Control-Request-Method': 'GET',
    });
    assert.equal(preflight.status, 204);
    assert.equal(preflight.headers.get('access-control-allow-origin'), '*');
    assert.match(preflight.headers.get('access-control-allow-headers') ?? '', /Authorization/);
  });

  test('a wrong method answers 400 with a JSON error and the allowed methods', async () => {
    const cases: [string, string][] = [
      ['POST', '/api/dedi/folders'],
      ['DELETE', '/api/dedi/messages'],
      ['GET', '/api/dedi/action/move'],
      ['PUT', '/api/mobile/auth/login'],
      ['GET', '/api/mobile/dedi/send'],
      ['POST', '/api/dedi/labels/1'],
    ];
    for (const [method, path] of cases) {
      const answer = await ann.request(method, path, method === 'GET' || method === 'DELETE' ? undefined : {});
      assert.equal(answer.status, 400, `${method} ${path}`);
      S.ErrorResponse(answer.body);
      assert.ok(answer.headers.get('allow'), `${method} ${path}`);
    }
  });
});

describe('changing mail', () => {
  beforeEach(fresh);

  test('a move gives the next uid of the target, keeps the uuid, and uids never come back', async () => {
    const photo = bySubject(await list('INBOX'), 'A photo');
    const moved = await ann.ok('POST', '/api/dedi/action/move', S.MoveResponse, {
      folder: 'INBOX',
      uids: [photo.uid],
      target: 'Receipts',
    });
    assert.equal(moved.folder, 'Receipts');
    assert.deepEqual(moved.moved, [{ uid: photo.uid, newUid: 1, uuid: photo.uuid }]);
    const there = await ann.ok<Message>('GET', `/api/dedi/message/uuid/${photo.uuid}`, S.Message);
    assert.deepEqual([there.folder, there.uid, there.attachments.length], ['Receipts', 1, 2]);
    assert.equal((await ann.get(`/api/dedi/message/${photo.uid}?${q({ folder: 'INBOX' })}`)).status, 404);

    const back = await ann.ok('POST', '/api/dedi/action/move', S.MoveResponse, {
      folder: 'Receipts',
      uids: [1],
      target: 'INBOX',
    });
    const highest = Math.max(...(await list('INBOX')).messages.map((m) => m.uid));
    assert.equal(back.moved[0]!.uuid, photo.uuid);
    assert.equal(back.moved[0]!.newUid, highest);
    assert.ok(back.moved[0]!.newUid > photo.uid, 'the returning message gets a new, higher uid');
  });

  test('read, star and spam change the store and the counts', async () => {
    const folders = async () => ann.ok('GET', '/api/dedi/folders', S.list(S.Folder));
    const news = bySubject(await list('INBOX'), 'Weekly news');
    assert.equal(findFolder(await folders(), 'INBOX')!.unreadCount, 2);

    await ann.ok('POST', '/api/dedi/action/read', S.ActionResponse, { folder: 'INBOX', uids: [news.uid], read: true });
    assert.equal(findFolder(await folders(), 'INBOX')!.unreadCount, 1);
    await ann.ok('POST', '/api/dedi/action/flag', S.ActionResponse, {
      folder: 'INBOX',
      uids: [news.uid],
      add_flags: ['\\Seen'],
      remove_flags: [],
    });
    await ann.ok('POST', '/api/dedi/action/read', S.ActionResponse, { folder: 'INBOX', uids: [news.uid], read: false });
    assert.equal(findFolder(await folders(), 'INBOX')!.unreadCount, 2);

    const star = await ann.ok('POST', '/api/dedi/action/flag', S.ActionResponse, {
      folder: 'INBOX',
      uids: [news.uid],
      add_flags: ['\\Flagged'],
    });
    assert.equal(star.count, 1);
    assert.deepEqual(
      (await list('__favorites')).messages.map((m) => m.subject),
      ['Weekly news', 'A photo'],
    );
    await ann.ok('POST', '/api/dedi/action/flag', S.ActionResponse, {
      folder: 'INBOX',
      uids: [news.uid],
      remove_flags: ['\\Flagged'],
    });
    assert.deepEqual(
      (await list('__favorites')).messages.map((m) => m.subject),
      ['A photo'],
    );

    const spam = await ann.ok('POST', '/api/dedi/action/spam', S.MoveResponse, {
      folder: 'INBOX',
      uids: [news.uid],
      spam: true,
    });
    assert.equal(spam.folder, 'Junk');
    let tree = await folders();
    assert.deepEqual([findFolder(tree, 'INBOX')!.unreadCount, findFolder(tree, 'Junk')!.unreadCount], [1, 1]);
    const notSpam = await ann.ok('POST', '/api/dedi/action/spam', S.MoveResponse, {
      folder: 'Junk',
      uids: [spam.moved[0]!.newUid],
      spam: false,
    });
    assert.equal(notSpam.folder, 'INBOX');
    assert.equal(notSpam.moved[0]!.uuid, news.uuid);
    tree = await folders();
    assert.deepEqual([findFolder(tree, 'INBOX')!.messageCount, findFolder(tree, 'Junk')!.messageCount], [3, 0]);
  });

  test('delete removes for good, only the uids given, in the folder given', async () => {
    const inbox = await list('INBOX');
    const hello = bySubject(inbox, 'Hello Ann');
    const done = await ann.ok('POST', '/api/dedi/action/delete', S.ActionResponse, {
      folder: 'INBOX',
      uids: [hello.uid, 999],
    });
    assert.equal(done.count, 1);
    assert.equal((await ann.get(`/api/dedi/message/uuid/${hello.uuid}`)).status, 404);
    assert.equal((await list('INBOX')).total, 2);
    assert.equal((await list('Sent')).total, 1);
    assert.equal((await list('Trash')).total, 0);
  });

  test('malformed actions are refused and change nothing', async () => {
    const cases: [string, unknown, number][] = [
      ['/api/dedi/action/move', { folder: 'INBOX', uids: [1] }, 400],
      ['/api/dedi/action/move', { folder: 'INBOX', uids: [1], target: 'Nowhere' }, 404],
      ['/api/dedi/action/move', { folder: 'INBOX', uids: [1], target: '__favorites' }, 400],
      ['/api/dedi/action/move', { folder: '__favorites', uids: [1], target: 'Archive' }, 400],
      ['/api/dedi/action/delete', { folder: 'INBOX', uids: [] }, 400],
      ['/api/dedi/action/delete', { folder: 'INBOX', uids: [-1] }, 400],
      ['/api/dedi/action/delete', { folder: 'INBOX', uids: '1,2' }, 400],
      ['/api/dedi/action/delete', { uids: [1] }, 400],
      ['/api/dedi/action/flag', { folder: 'INBOX', uids: [1], add_flags: ['\\Deleted'] }, 400],
      ['/api/dedi/action/flag', { folder: 'INBOX', uids: [1] }, 400],
      ['/api/dedi/action/read', { folder: 'INBOX', uids: [1], read: 'yes' }, 400],
      ['/api/dedi/action/spam', { folder: 'INBOX', uids: [1], spam: 1 }, 400],
    ];
    for (const [path, body, status] of cases) {
      const answer = await ann.post(path, body);
      assert.equal(answer.status, status, `${path} ${JSON.stringify(body)}`);
      S.ErrorResponse(answer.body);
    }
    const inbox = await list('INBOX');
    assert.equal(inbox.total, 3);
    assert.equal(inbox.unreadCount, 2);
  });

  test('drafts: save, update in place, read, list and delete', async () => {
    const drafts = await ann.ok('GET', '/api/dedi/drafts', S.list(S.Draft));
    assert.deepEqual(
      drafts.map((d) => [d.subject, d.toRecipients]),
      [['Unfinished', 'bob@team.test']],
    );

    const draft = {
      id: null,
      to: 'Bob Baker <bob@team.test>, half-typ',
      cc: '',
      bcc: 'dee@other.test',
      subject: 'Plan',
      htmlBody: '<p>v1</p>',
      body: 'v1',
      syncImap: false,
    };
    const saved = await ann.ok('POST', '/api/dedi/draft', S.DraftSaveResponse, draft);
    assert.equal(saved.folder, 'Drafts');
    const again = await ann.ok('POST', '/api/dedi/draft', S.DraftSaveResponse, {
      ...draft,
      id: saved.id,
      body: 'v2',
      htmlBody: '<p>v2</p>',
      syncImap: true,
    });
    assert.deepEqual([again.id, again.uid], [saved.id, saved.uid]);

    const stored = await ann.ok('GET', `/api/dedi/draft/${saved.id}`, S.Draft);
    assert.deepEqual(
      [stored.toRecipients, stored.bccRecipients, stored.plainBody, stored.htmlBody, stored.to.map((a) => a.address)],
      ['Bob Baker <bob@team.test>, half-typ', 'dee@other.test', 'v2', '<p>v2</p>', ['bob@team.test']],
    );
    const row = bySubject(await list('Drafts'), 'Plan');
    assert.deepEqual([row.isDraft, row.id, row.bccRecipients, row.plainBody], [true, saved.id, 'dee@other.test', 'v2']);

    await ann.ok('DELETE', `/api/dedi/draft/${saved.id}`, S.OkResponse);
    assert.equal((await ann.get(`/api/dedi/draft/${saved.id}`)).status, 404);
    assert.equal((await ann.post('/api/dedi/draft', { ...draft, id: saved.id })).status, 404);
    // A message that is not a draft cannot be edited or deleted as one.
    const hello = bySubject(await list('INBOX'), 'Hello Ann');
    const helloRow = await ann.ok<Message>('GET', `/api/dedi/message/uuid/${hello.uuid}`, S.Message);
    assert.equal(helloRow.isDraft, undefined);
    assert.equal((await ann.post('/api/dedi/draft', { ...draft, id: 'x' })).status, 400);
  });

  test('sync and cache clearing succeed and change nothing', async () => {
    await ann.ok('POST', '/api/dedi/sync', S.record({ success: S.lit(true), folder: S.str }), { folder: 'INBOX' });
    assert.equal((await ann.post('/api/dedi/sync', { folder: 'Nope' })).status, 404);
    await ann.ok('POST', '/api/dedi/cache/clear', S.OkResponse);
    assert.equal((await list('INBOX')).total, 3);
  });
});
