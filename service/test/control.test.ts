import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { UsageError, parseArgs } from '../src/cli.js';
import { Client, DEMO, q, startService, type ServiceProcess } from './helpers/service.js';
import { S } from './helpers/shapes.js';
import type { ListPage, Message } from '../../types/dedi.js';

const SERVICE_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

describe('test control', () => {
  let svc: ServiceProcess;
  let control: Client;
  let ann: Client;

  before(async () => {
    svc = await startService({ seed: 'team.json' });
    control = new Client(svc.url);
    ann = await new Client(svc.url).signIn('ann@team.test', 'ann-pass-1');
  });
  after(async () => {
    await svc?.stop();
  });

  const fault = async (body: Record<string, unknown>) => {
    const answer = await control.post('/__test/faults', body);
    assert.equal(answer.status, 200, answer.text);
  };

  test('a fault answers the next N matching requests, then the real answer returns', async () => {
    await fault({ path: '/api/dedi/folders', count: 2, status: 503, body: 'json', text: 'Maintenance' });
    for (let i = 0; i < 2; i++) {
      const answer = await ann.get('/api/dedi/folders');
      assert.deepEqual([answer.status, answer.body], [503, { error: 'Maintenance' }]);
    }
    await ann.ok('GET', '/api/dedi/folders', S.list(S.Folder));
  });

  test('a fault can answer with given JSON, as a service with stale counts does', async () => {
    const stale = [
      { name: 'INBOX', displayName: 'Inbox', role: 'inbox', messageCount: 3, unreadCount: 3, children: [] },
    ];
    await fault({ path: '/api/dedi/folders', status: 200, body: 'raw', text: JSON.stringify(stale) });
    const answer = await ann.get('/api/dedi/folders');
    assert.deepEqual(
      [answer.status, answer.headers.get('content-type'), answer.body],
      [200, 'application/json; charset=utf-8', stale],
    );
  });

  test('faults give HTML, plain-text, empty and oversized bodies, by method and by path prefix', async () => {
    await fault({ path: '/api/dedi/user', body: 'html', status: 200 });
    await fault({ path: '/api/dedi/quota', body: 'text', status: 502 });
    await fault({ path: '/api/dedi/labels', body: 'empty', status: 204 });
    await fault({ path: '/api/dedi/message*', method: 'GET', body: 'oversized', sizeBytes: 2_100_000 });
    await fault({ path: '/api/dedi/preferences', method: 'POST', status: 500 });

    const html = await ann.get('/api/dedi/user');
    assert.equal(html.status, 200);
    assert.match(html.headers.get('content-type') ?? '', /^text\/html/);
    assert.match(html.text, /^<!DOCTYPE html>/);
    const text = await ann.get('/api/dedi/quota');
    assert.deepEqual(
      [text.status, text.headers.get('content-type'), text.text],
      [502, 'text/plain; charset=utf-8', 'Service temporarily unavailable'],
    );
    const empty = await ann.get('/api/dedi/labels');
    assert.deepEqual([empty.status, empty.text], [204, '']);

    const big = await ann.get(`/api/dedi/messages?${q({ folder: 'INBOX', page: 1 })}`);
    assert.equal(big.status, 200);
    assert.ok(Buffer.byteLength(big.text) >= 2_100_000);
    const { padding, ...page } = big.body;
    assert.equal(typeof padding, 'string');
    S.ListPage(page);
    // "/api/dedi/message*" matched "/api/dedi/messages"; the next one is answered normally.
    assert.ok(Buffer.byteLength((await ann.get(`/api/dedi/messages?${q({ folder: 'INBOX' })}`)).text) < 100_000);

    // The method filter: a GET passes, the POST fails.
    await ann.ok('GET', '/api/dedi/preferences', S.Preferences);
    assert.equal((await ann.post('/api/dedi/preferences', { pageSize: 20 })).status, 500);
  });

  test('a delay alone slows the real answer down without changing it', async () => {
    await fault({ path: '/api/dedi/folders', delayMs: 300 });
    const faults = (await control.get('/__test/faults')).body.faults;
    assert.deepEqual(
      faults.map((f: { body: string; delayMs: number }) => [f.body, f.delayMs]),
      [['passthrough', 300]],
    );
    await ann.ok('GET', '/api/dedi/folders', S.list(S.Folder));
    assert.deepEqual((await control.get('/__test/faults')).body.faults, []);
  });

  test('faults are validated and can be cleared; they never touch the control paths', async () => {
    for (const body of [
      {},
      { path: 'no-slash' },
      { path: '/x', body: 'xml' },
      { path: '/x', status: 99 },
      { path: '/x', count: 0 },
    ]) {
      assert.equal((await control.post('/__test/faults', body)).status, 400, JSON.stringify(body));
    }
    await fault({ path: '/__test/*', status: 500, count: 5 });
    await fault({ path: '/api/dedi/user', status: 500, count: 5 });
    assert.equal((await control.get('/__test/outbox')).status, 200);
    assert.equal((await control.delete('/__test/faults')).status, 200);
    await ann.ok('GET', '/api/dedi/user', S.User);
  });

  test('deliver refuses unknown mailboxes and bad addresses', async () => {
    const cases: Record<string, unknown>[] = [
      { to: 'nobody@team.test', from: 'x@elsewhere.test', subject: 's' },
      { to: 'ann@team.test', from: 'not an address', subject: 's' },
      { to: [], from: 'x@elsewhere.test' },
      { to: 'ann@team.test', from: 'x@elsewhere.test', attachments: [{ filename: 'a.txt' }] },
    ];
    for (const body of cases)
      assert.equal((await control.post('/__test/deliver', body)).status, 400, JSON.stringify(body));
  });

  test('the rawBodies setting serves bodies as delivered, even for safe=1, until turned off or reset', async () => {
    const inbox = await ann.ok<ListPage>('GET', `/api/dedi/messages?${q({ folder: 'INBOX' })}`, S.ListPage);
    const photo = inbox.messages.find((m) => m.subject === 'A photo');
    assert.ok(photo);
    const body = async (safe: number) =>
      (await ann.ok<Message>('GET', `/api/dedi/message/${photo.uid}?${q({ folder: 'INBOX', safe })}`, S.Message))
        .htmlBody;
    const byUuid = async () =>
      (await ann.ok<Message>('GET', `/api/dedi/message/uuid/${photo.uuid}?safe=1`, S.Message)).htmlBody;
    const stored = '<p onclick="steal()">Look</p><script>alert(1)</script><img src="cid:x">';
    const setting = async (value: unknown) => control.post('/__test/settings', { rawBodies: value });

    assert.deepEqual((await control.get('/__test/settings')).body, { settings: { rawBodies: false } });
    assert.doesNotMatch(await body(1), /<script|onclick/);

    assert.deepEqual((await setting(true)).body, { settings: { rawBodies: true } });
    assert.deepEqual([await body(1), await body(0), await byUuid()], [stored, stored, stored]);
    assert.equal(
      (await ann.get(`/api/dedi/message/${photo.uid}?${q({ folder: 'INBOX', safe: 'maybe' })}`)).status,
      400,
    );

    for (const bad of ['yes', 1, null]) assert.equal((await setting(bad)).status, 400, JSON.stringify(bad));
    assert.deepEqual((await control.get('/__test/settings')).body, { settings: { rawBodies: true } });

    await setting(false);
    assert.doesNotMatch(await body(1), /<script|onclick/);
    assert.equal(await body(0), stored);

    await setting(true);
    assert.equal((await control.post('/__test/reset')).status, 200);
    assert.deepEqual((await control.get('/__test/settings')).body, { settings: { rawBodies: false } });
    ann = await new Client(svc.url).signIn('ann@team.test', 'ann-pass-1');
  });

  test('reset brings the seed back and ends every session', async () => {
    const inbox = await ann.ok('GET', `/api/dedi/messages?${q({ folder: 'INBOX' })}`, S.ListPage);
    await ann.ok('POST', '/api/dedi/action/delete', S.ActionResponse, {
      folder: 'INBOX',
      uids: inbox.messages.map((m) => m.uid),
    });
    await control.post('/__test/deliver', { to: 'ann@team.test', from: 'x@elsewhere.test', subject: 'new', text: 'x' });
    assert.equal((await control.post('/__test/reset')).status, 200);
    assert.equal((await ann.get('/api/dedi/folders')).status, 401);
    ann = await new Client(svc.url).signIn('ann@team.test', 'ann-pass-1');
    const again = await ann.ok('GET', `/api/dedi/messages?${q({ folder: 'INBOX' })}`, S.ListPage);
    assert.deepEqual(
      again.messages.map((m) => [m.uid, m.uuid]),
      inbox.messages.map((m) => [m.uid, m.uuid]),
    );
  });
});

// ---------------------------------------------------------------------------------------------------------------

interface Run {
  code: number | null;
  stdout: string;
  stderr: string;
}

/** Runs the service's entry to completion (bounded), for flags that make it exit. */
function runToExit(args: string[], env: Record<string, string> = {}): Promise<Run> {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, ['--import', 'tsx', 'src/main.ts', ...args], {
      cwd: SERVICE_DIR,
      env: { ...process.env, ...env },
    });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`did not exit: ${args.join(' ')}`));
    }, 20_000);
    child.on('exit', (code) => {
      clearTimeout(timer);
      resolve({ code, stdout, stderr });
    });
  });
}

describe('command line', () => {
  test('--raw-bodies serves bodies as delivered, even for safe=1, and says so in the ready line', async () => {
    const raw = await startService({ seed: 'team.json', extra: ['--memory', '--raw-bodies', '--test-control'] });
    try {
      assert.match(raw.readyLine, / test-control=on raw-bodies=on$/);
      const control = new Client(raw.url);
      const ann = await new Client(raw.url).signIn('ann@team.test', 'ann-pass-1');
      const inbox = await ann.ok<ListPage>('GET', `/api/dedi/messages?${q({ folder: 'INBOX' })}`, S.ListPage);
      const photo = inbox.messages.find((m) => m.subject === 'A photo');
      assert.ok(photo);
      const open = `/api/dedi/message/${photo.uid}?${q({ folder: 'INBOX', safe: 1 })}`;
      assert.match(
        (await ann.ok<Message>('GET', open, S.Message)).htmlBody,
        /<p onclick="steal\(\)">Look<\/p><script>alert\(1\)<\/script>/,
      );
      // A reset keeps what the service was started with.
      assert.equal((await control.post('/__test/reset')).status, 200);
      assert.deepEqual((await control.get('/__test/settings')).body, { settings: { rawBodies: true } });
    } finally {
      await raw.stop();
    }
  });

  test('prints one machine-readable ready line; test control is off unless asked for', async () => {
    const svc = await startService({ seed: 'empty', extra: ['--region', 'east'] });
    try {
      assert.match(
        svc.readyLine,
        /^velmora-service ready on http:\/\/127\.0\.0\.1:\d+ region=east store=memory seed=empty test-control=off$/,
      );
      assert.equal(svc.stdout().trim().split('\n').length, 1);
      const answer = await new Client(svc.url).post('/__test/reset');
      assert.equal(answer.status, 404);
      S.ErrorResponse(answer.body);
    } finally {
      await svc.stop();
    }
  });

  test('refuses bad flags with a reason', () => {
    const cases: string[][] = [
      ['--port', 'abc'],
      ['--port', '70000'],
      ['--port'],
      ['--memory', '--data', os.tmpdir()],
      ['--peer-url', 'ftp://x'],
      ['--seed', path.join(os.tmpdir(), 'no-such-seed.json')],
      ['--region', 'bad region!'],
      ['--frobnicate'],
    ];
    for (const args of cases) assert.throws(() => parseArgs(args, {}), UsageError, args.join(' '));
    assert.throws(() => parseArgs([], { PORT: 'eighty' }), UsageError);
    const ok = parseArgs(['--port=0', '--region', 'east', '--peer-url', 'http://127.0.0.1:9/', '--seed', 'empty'], {
      PORT: '1234',
    });
    assert.ok(ok !== 'help');
    assert.deepEqual(
      [ok.config.port, ok.config.region, ok.config.peerUrl, ok.seed.mailboxes.length],
      [0, 'east', 'http://127.0.0.1:9', 0],
    );
    const fromEnv = parseArgs([], { PORT: '1234' });
    assert.ok(fromEnv !== 'help' && fromEnv.config.port === 1234 && fromEnv.config.testControl === false);
  });

  test('a bad flag exits with code 2 and the usage; --help exits 0', async () => {
    const run = await runToExit(['--frobnicate']);
    assert.equal(run.code, 2);
    assert.match(run.stderr, /^velmora-service: Unknown option --frobnicate\nUsage:/);
    assert.equal(run.stdout, '');
    const help = await runToExit(['--help']);
    assert.equal(help.code, 0);
    assert.match(help.stdout, /--test-control/);
  });

  test('a taken port ends the start with exit code 1', async () => {
    const blocker = net.createServer();
    await new Promise<void>((resolve) => blocker.listen(0, '127.0.0.1', resolve));
    const port = (blocker.address() as net.AddressInfo).port;
    try {
      const run = await runToExit(['--seed', 'empty'], { PORT: String(port) });
      assert.equal(run.code, 1);
      assert.match(run.stderr, /already in use/);
    } finally {
      blocker.close();
    }
  });

  test('--data keeps mailboxes across restarts, seeds only a new store, and writes nothing else', async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-data-'));
    try {
      const first = await startService({ seed: 'team.json', extra: ['--data', dir] });
      let uuid: string;
      try {
        const ann = await new Client(first.url).signIn('ann@team.test', 'ann-pass-1');
        // A file name that looks like a path stays a name: nothing is written outside the store.
        const form = new FormData();
        for (const [k, v] of Object.entries({ to: 'bob@team.test', subject: 'Persisted', body: 'x' }))
          form.append(k, v);
        form.append('attachments[]', new Blob(['escape attempt']), '../../escaped.txt');
        const sent = await ann.request('POST', '/api/mobile/dedi/send', form);
        assert.equal(sent.status, 200, sent.text);
        uuid = sent.body.sent.uuid;
      } finally {
        await first.stop();
      }
      const second = await startService({ seed: 'team.json', extra: ['--data', dir] });
      try {
        assert.match(second.readyLine, /store=data:/);
        const bob = await new Client(second.url).signIn('bob@team.test', 'bob-pass-1');
        const inbox = await bob.ok('GET', `/api/dedi/messages?${q({ folder: 'INBOX' })}`, S.ListPage);
        assert.deepEqual(
          inbox.messages.map((m) => m.subject),
          ['Persisted'],
          'the seed was not applied a second time',
        );
        const ann = await new Client(second.url).signIn('ann@team.test', 'ann-pass-1');
        const stored = await ann.ok('GET', `/api/dedi/message/uuid/${uuid}`, S.Message);
        assert.equal(stored.attachments[0]!.filename, 'escaped.txt');
      } finally {
        await second.stop();
      }
      for (const name of fs.readdirSync(dir)) assert.match(name, /^velmora-service\.sqlite(-wal|-shm)?$/);
      assert.equal(fs.existsSync(path.join(dir, '..', '..', 'escaped.txt')), false);
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
});

describe('demo seed', () => {
  let svc: ServiceProcess;
  before(async () => {
    svc = await startService();
  });
  after(async () => {
    await svc?.stop();
  });

  test('has the promised variety: folders, newsletters, images, a conversation, large mail, settings', async () => {
    const ada = await new Client(svc.url).signIn(DEMO.ada.email, DEMO.ada.password);
    const tree = await ada.ok('GET', '/api/dedi/folders', S.list(S.Folder));
    const roles = tree.map((f) => f.role).filter(Boolean);
    assert.deepEqual(roles, ['inbox', 'sent', 'drafts', 'junk', 'trash', 'archive']);
    assert.ok(
      tree.some((f) => f.children.length > 0),
      'a nested user folder',
    );
    const total = (folders: typeof tree): number => folders.reduce((n, f) => n + f.messageCount + total(f.children), 0);
    assert.ok(total(tree) >= 200, `only ${total(tree)} messages`);

    const search = async (text: string, folder = 'INBOX') =>
      (await ada.ok('GET', `/api/dedi/search?${q({ q: text, folder })}`, S.SearchResult)).messages;
    const news = (await search('Orbit Weekly'))[0]!;
    const newsletter = await ada.ok('GET', `/api/dedi/message/${news.uid}?${q({ folder: 'INBOX' })}`, S.Message);
    assert.match(newsletter.htmlBody, /<table[^>]+bgcolor=/);
    assert.match(newsletter.htmlBody, /<img /);
    const brackets = (await search('<stdin>'))[0]!;
    const plain = await ada.ok('GET', `/api/dedi/message/${brackets.uid}?${q({ folder: 'INBOX' })}`, S.Message);
    assert.equal(plain.htmlBody, '');
    assert.match(plain.plainBody, /<script>/);
    const photos = (await search('Photos from the workshop'))[0]!;
    const withImages = await ada.ok('GET', `/api/dedi/message/${photos.uid}?${q({ folder: 'INBOX' })}`, S.Message);
    assert.ok(withImages.attachments.filter((a) => a.isImage).length >= 2);
    const conversation = (await search('loop notation'))[0]!;
    const thread = await ada.ok(
      'GET',
      `/api/dedi/message/${conversation.uid}/thread?${q({ folder: 'INBOX' })}`,
      S.list(S.MessageSummary),
    );
    assert.ok(thread.length >= 4, `thread of ${thread.length}`);

    const large = await ada.ok('GET', '/api/dedi/large-messages?limit=20', S.LargeMessagesResponse);
    assert.ok(large.messages.length >= 10, `only ${large.messages.length} large messages`);
    assert.ok(new Set(large.messages.map((m) => m.folder)).size >= 5, 'large messages in several folders');
    assert.ok(large.messages.every((m) => m.hasAttachments));
    const quota = (await ada.ok('GET', '/api/dedi/quota', S.QuotaResponse)).quota!;
    assert.ok(quota.usedPercent >= 70 && quota.usedPercent < 90, `usage ${quota.usedPercent}%`);
    assert.ok((await ada.ok('GET', '/api/dedi/labels', S.list(S.Label))).length >= 3);
    assert.ok((await ada.ok('GET', '/api/dedi/signatures', S.list(S.Signature))).length >= 2);
    assert.ok((await ada.ok('GET', '/api/dedi/templates', S.list(S.Template))).some((t) => t.usageCount > 0));
    assert.ok((await ada.ok('GET', '/api/dedi/messages?folder=__favorites', S.ListPage)).total >= 3);
    assert.ok((await ada.ok('GET', '/api/dedi/messages?folder=INBOX&filter=unread', S.ListPage)).total >= 10);
  });

  test('the mailbox on another domain is served too, and linus lives in the other region', async () => {
    const margaret = await new Client(svc.url).signIn(DEMO.margaret.email, DEMO.margaret.password);
    assert.ok((await margaret.ok('GET', '/api/dedi/messages?folder=INBOX', S.ListPage)).total > 0);
    const linus = await new Client(svc.url).post('/api/mobile/auth/login', {
      email: DEMO.linus.email,
      password: DEMO.linus.password,
    });
    assert.equal(linus.status, 409);
  });
});
