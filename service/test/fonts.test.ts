import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import net from 'node:net';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { UsageError, parseArgs } from '../src/cli.js';
import { startService, type ServiceProcess } from './helpers/service.js';

const SERVICE_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const FONT_DIR = path.dirname(createRequire(import.meta.url).resolve('@fontsource/inter'));
const PAGE_STYLESHEET = '/css2?family=Inter:wght@400;500;600;700&display=swap';
const TIMEOUT_MS = 15_000;

function get(url: string, method = 'GET'): Promise<Response> {
  return fetch(url, { method, signal: AbortSignal.timeout(TIMEOUT_MS) });
}

describe('web fonts of the local deployment', () => {
  let svc: ServiceProcess;
  let styleOrigin: string;
  let fileOrigin: string;

  before(async () => {
    svc = await startService({ seed: 'empty', extra: ['--memory', '--font-ports', '0,0'] });
    const match = / fonts=(http:\/\/127\.0\.0\.1:\d+),(http:\/\/127\.0\.0\.1:\d+)$/.exec(svc.readyLine);
    assert.ok(match, svc.readyLine);
    [styleOrigin, fileOrigin] = [match[1]!, match[2]!];
  });
  after(async () => {
    await svc?.stop();
  });

  test('the style sheet the page asks for: every weight in every subset, on the file origin', async () => {
    const res = await get(styleOrigin + PAGE_STYLESHEET);
    assert.equal(res.status, 200);
    assert.equal(res.headers.get('content-type'), 'text/css; charset=utf-8');
    assert.equal(res.headers.get('access-control-allow-origin'), '*');
    assert.match(res.headers.get('cache-control') ?? '', /max-age=\d+/);
    const css = await res.text();

    const faces = [...css.matchAll(/@font-face \{([^}]*)\}/g)].map((m) => m[1]!);
    assert.equal(faces.length, 16);
    const unicode = JSON.parse(fs.readFileSync(path.join(FONT_DIR, 'unicode.json'), 'utf8')) as Record<string, string>;
    const seen: string[] = [];
    for (const face of faces) {
      assert.match(face, /font-family: 'Inter';/);
      assert.match(face, /font-style: normal;/);
      assert.match(face, /font-display: swap;/);
      const weight = /font-weight: (\d+);/.exec(face)![1]!;
      const src = /src: url\(([^)]+)\) format\('woff2'\);/.exec(face)![1]!;
      assert.ok(src.startsWith(`${fileOrigin}/`), src);
      const subset = /inter-([a-z-]+)-(\d+)-normal\.woff2$/.exec(src)!;
      assert.equal(subset[2], weight);
      const range = /unicode-range: ([^;]+);/.exec(face)![1]!;
      assert.equal(range.replace(/, /g, ','), unicode[subset[1]!], subset[1]);
      seen.push(`${subset[1]} ${weight}`);
    }
    for (const weight of ['400', '500', '600', '700']) {
      // Where ranges overlap the face declared last wins, so each main subset follows its extension.
      const order = seen.filter((s) => s.endsWith(weight)).map((s) => s.split(' ')[0]);
      assert.deepEqual(order, ['cyrillic-ext', 'cyrillic', 'latin-ext', 'latin'], weight);
    }
  });

  test('every file the style sheet names is the package font, as woff2, for any origin, kept for good', async () => {
    const css = await (await get(styleOrigin + PAGE_STYLESHEET)).text();
    const urls = [...css.matchAll(/url\(([^)]+)\)/g)].map((m) => m[1]!);
    assert.equal(urls.length, 16);
    for (const url of urls) {
      const res = await get(url);
      assert.equal(res.status, 200, url);
      assert.equal(res.headers.get('content-type'), 'font/woff2');
      assert.equal(res.headers.get('access-control-allow-origin'), '*');
      assert.match(res.headers.get('cache-control') ?? '', /immutable/);
      const bytes = Buffer.from(await res.arrayBuffer());
      assert.equal(bytes.subarray(0, 4).toString('latin1'), 'wOF2');
      assert.ok(bytes.equals(fs.readFileSync(path.join(FONT_DIR, 'files', path.basename(url)))), url);
    }
    const head = await get(urls[0]!, 'HEAD');
    assert.equal(head.status, 200);
    assert.equal(
      Number(head.headers.get('content-length')),
      fs.statSync(path.join(FONT_DIR, 'files', path.basename(urls[0]!))).size,
    );
    assert.equal((await head.arrayBuffer()).byteLength, 0);
  });

  test('refuses what it does not serve', async () => {
    const css = await (await get(styleOrigin + PAGE_STYLESHEET)).text();
    const served = /url\((http:\/\/[^)]+\/)inter-latin-400-normal\.woff2\)/.exec(css)![1]!;
    const cases: [string, string, number][] = [
      ['style: another family', `${styleOrigin}/css2?family=Roboto:wght@400`, 400],
      ['style: a weight it does not serve', `${styleOrigin}/css2?family=Inter:wght@300;400`, 400],
      ['style: two families', `${styleOrigin}/css2?family=Inter&family=Inter`, 400],
      ['style: an unknown display', `${styleOrigin}/css2?family=Inter&display=later`, 400],
      ['style: another path', `${styleOrigin}/css?family=Inter`, 404],
      ['style: a font file path', `${styleOrigin}${new URL(served).pathname}inter-latin-400-normal.woff2`, 404],
      ['file: the root', `${fileOrigin}/`, 404],
      ['file: the style sheet path', fileOrigin + PAGE_STYLESHEET, 404],
      ['file: a weight it does not serve', `${served}inter-latin-300-normal.woff2`, 404],
      ['file: a subset it does not serve', `${served}inter-greek-400-normal.woff2`, 404],
      ['file: the woff of a served face', `${served}inter-latin-400-normal.woff`, 404],
      ['file: a path out of the font folder', `${served}%2e%2e%2fpackage.json`, 404],
      ['file: another version', `${fileOrigin}/inter/0.0.1/inter-latin-400-normal.woff2`, 404],
    ];
    for (const [what, url, status] of cases) {
      const res = await get(url);
      assert.equal(res.status, status, what);
      assert.match(res.headers.get('content-type') ?? '', /^text\/plain/, what);
      await res.arrayBuffer();
    }
    const post = await get(styleOrigin + PAGE_STYLESHEET, 'POST');
    assert.deepEqual([post.status, post.headers.get('allow')], [405, 'GET, HEAD']);
  });

  test('the flag names two different ports; without it no font origin is served', async () => {
    for (const value of ['8793', '8793,8794,8795', '8793,x', '8793,8793', '70000,8794']) {
      assert.throws(() => parseArgs(['--font-ports', value], {}), UsageError, value);
    }
    const parsed = parseArgs(['--font-ports', '8793,8794'], {});
    assert.ok(parsed !== 'help');
    assert.deepEqual(parsed.fonts, { stylePort: 8793, filePort: 8794 });
    const plain = parseArgs([], {});
    assert.ok(plain !== 'help' && plain.fonts === null);
  });

  test('a font port that is taken stops the start with a reason', async () => {
    const blocker = net.createServer();
    await new Promise<void>((resolve) => blocker.listen(0, '127.0.0.1', resolve));
    const taken = (blocker.address() as net.AddressInfo).port;
    try {
      const child = spawn(
        process.execPath,
        ['--import', 'tsx', 'src/main.ts', '--port', '0', '--seed', 'empty', '--font-ports', `${taken},0`],
        {
          cwd: SERVICE_DIR,
          env: { ...process.env, PORT: '' },
        },
      );
      let stdout = '';
      let stderr = '';
      child.stdout.on('data', (d) => (stdout += d));
      child.stderr.on('data', (d) => (stderr += d));
      const code = await new Promise<number | null>((resolve, reject) => {
        const timer = setTimeout(() => {
          child.kill('SIGKILL');
          reject(new Error('the service did not exit'));
        }, 20_000);
        child.on('exit', (c) => {
          clearTimeout(timer);
          resolve(c);
        });
      });
      assert.equal(code, 1);
      assert.equal(stdout, '');
      assert.match(stderr, new RegExp(`could not start: the font style sheet port ${taken} is already in use`));
    } finally {
      await new Promise((resolve) => blocker.close(resolve));
    }
  });
});
