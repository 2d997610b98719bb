// Figures for the page core: the brotli size of what the first paint needs, the time to the
// first paint of a cached inbox in Chromium, and the cost of serialising and writing a full
// (2.5 MB) cache record. Run from page/ after a "browser-test" build (bench/page/run.sh does both).
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';
import { eventually, startBrowser, startPageServer } from '../tests/browser/support/browser';
import { ShellShim } from '../tests/browser/support/shell';

const ACCOUNT = 'bench-account';
const LOADS = 10;
const WRITES = 20;

function brotli(bytes: Buffer): number {
  return brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
}

function kb(bytes: number): string {
  return `${(bytes / 1024).toFixed(1)} KB`;
}

function stats(values: number[]): string {
  const sorted = [...values].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)] ?? 0;
  return `median ${median.toFixed(1)} ms (min ${(sorted[0] ?? 0).toFixed(1)}, max ${(sorted.at(-1) ?? 0).toFixed(1)})`;
}

// The page as it is packed (the plain build in dist/).
const packedDir = join(process.cwd(), 'dist');

function bundleSizes(): void {
  const builtDir = packedDir;
  const html = readFileSync(join(builtDir, 'index.html'));
  const assets = [...html.toString('utf8').matchAll(/(?:src|href)="(\/assets\/[^"]+)"/g)].map((m) => m[1] ?? '');
  const sizes = assets.map((path) => ({
    name: path.replace(/^\/assets\//, ''),
    size: brotli(readFileSync(join(builtDir, path))),
  }));
  const files = readdirSync(join(builtDir, 'assets'));
  const tables = ['az', 'ru', 'ka', 'uz', 'kk'].map((code) => {
    const file = files.find((f) => f.startsWith(`${code}-`) && f.endsWith('.js'));
    return { code, size: file ? brotli(readFileSync(join(builtDir, 'assets', file))) : 0 };
  });
  const largestTable = Math.max(...tables.map((t) => t.size));
  const total = brotli(html) + sizes.reduce((sum, s) => sum + s.size, 0) + largestTable;
  console.log(
    `page boot path (brotli q11): index.html ${kb(brotli(html))}, ${sizes.map((s) => `${s.name} ${kb(s.size)}`).join(', ')}, ` +
      `one table (${tables.map((t) => `${t.code} ${kb(t.size)}`).join(', ')}); total with the largest table ${kb(total)}`,
  );
}

async function browserFigures(): Promise<void> {
  const server = await startPageServer();
  const shell = new ShellShim([]);
  shell.secrets.set('tokens', JSON.stringify({ [ACCOUNT]: 'bench-token' }));
  const browser = await startBrowser((context) => shell.attach(context));
  const { page } = browser;
  try {
    // A signed-in account whose cache holds a 50-row inbox and bodies up to the record's ceiling.
    const row = JSON.parse(readFileSync(join(process.cwd(), 'fixtures', 'list-page.json'), 'utf8')).messages[0];
    const message = JSON.parse(readFileSync(join(process.cwd(), 'fixtures', 'message.json'), 'utf8'));
    await page.goto(`${server.origin}/harness`);
    const recordSize = await page.evaluate(
      ({ account, row, message }) => {
        const messages = Array.from({ length: 50 }, (_, i) => ({
          ...row,
          uid: 1000 - i,
          subject: `Cached message ${i + 1}`,
        }));
        const bodies: Record<string, unknown> = {};
        for (let i = 0; i < 40; i++) {
          bodies[`INBOX\u0000${1000 - i}`] = {
            savedAt: i,
            message: { ...message, uid: 1000 - i, htmlBody: 'x'.repeat(58_000) },
          };
        }
        const record = {
          user: {
            email: 'bench@corvane.test',
            name: 'Bench',
            signature: '',
            photo: '',
            recoveryEmail: '',
            impersonator: null,
          },
          folders: [
            { name: 'INBOX', displayName: 'Inbox', role: 'inbox', messageCount: 50, unreadCount: 3, children: [] },
          ],
          labels: [],
          signatures: [],
          profileSignature: '',
          defaultInternalId: null,
          defaultExternalId: null,
          preferences: null,
          quota: null,
          lists: { 'INBOX\u0000all': { messages, totalPages: 1, total: 50, unreadCount: 3 } },
          bodies,
          updatedAt: 1,
        };
        const text = JSON.stringify(record);
        window.localStorage.clear();
        window.localStorage.setItem(
          'velmora.desktop.accounts.v2',
          JSON.stringify([{ accountId: account, email: 'bench@corvane.test' }]),
        );
        window.localStorage.setItem('velmora.desktop.activeAccountId', account);
        window.localStorage.setItem(`velmora.desktop.mailcache.v1:${account}`, text);
        return text.length;
      },
      { account: ACCOUNT, row, message },
    );

    const paints: number[] = [];
    for (let i = 0; i < LOADS; i++) {
      await page.goto(`${server.origin}/harness`);
      await eventually(() => page.evaluate(() => document.body.dataset.ready === '50'), 'the cached inbox');
      const paint = await eventually(
        () => page.evaluate(() => performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? 0),
        'the first contentful paint',
      );
      paints.push(paint);
    }
    console.log(
      `page first paint of a cached inbox (50 rows, ${kb(recordSize)} record), Chromium, ${LOADS} loads: ${stats(paints)}`,
    );

    const writes = await page.evaluate((runs) => {
      const h = (
        window as unknown as {
          __harness: { cache: { saveQuota(q: null): void; flushDediCaches(): void; peekRecord(): unknown } };
        }
      ).__harness;
      const whole: number[] = [];
      const serialise: number[] = [];
      for (let i = 0; i < runs; i++) {
        h.cache.saveQuota(null);
        let start = performance.now();
        h.cache.flushDediCaches();
        whole.push(performance.now() - start);
        start = performance.now();
        JSON.stringify(h.cache.peekRecord());
        serialise.push(performance.now() - start);
      }
      return { whole, serialise };
    }, WRITES);
    console.log(
      `page cache record write (${kb(recordSize)}), Chromium, ${WRITES} writes: serialise + store ${stats(writes.whole)}; ` +
        `serialising alone ${stats(writes.serialise)}`,
    );
  } finally {
    await browser.close();
    await server.stop();
  }
}

bundleSizes();
await browserFigures();
