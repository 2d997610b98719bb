// The built page served on loopback as the shell serves it (every route answers the document,
// nonce markers filled, a content security policy that admits only those nonces), and Debian's
// Chromium with a fresh profile to load it.
import { randomBytes } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { chromium, type BrowserContext, type Page } from 'playwright-core';
import { readDeployment } from '../../../build/deployment';

export const builtDir = join(process.cwd(), '.browser-dist');

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
};

export interface PageServer {
  origin: string;
  // Inline scripts the policy refused, as the browser reported them.
  stop(): Promise<void>;
}

function fillNonces(html: string): { html: string; scripts: string[]; styles: string[] } {
  const scripts: string[] = [];
  const styles: string[] = [];
  const filled = html.replace(/__VELMORA_(SCRIPT|STYLE)_NONCE__/g, (_whole, kind: string) => {
    const nonce = randomBytes(8).readBigUInt64BE().toString();
    (kind === 'SCRIPT' ? scripts : styles).push(nonce);
    return nonce;
  });
  return { html: filled, scripts, styles };
}

// `dir`: another build of the page, e.g. page/dist as the program packs it.
export async function startPageServer(dir: string = builtDir): Promise<PageServer> {
  const { fontStyleOrigin: fontOrigin, avatarOrigin } = readDeployment();
  const server: Server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url ?? '/', 'http://x').pathname);
    let file = normalize(join(dir, path));
    const inside = file.startsWith(dir);
    if (!inside || !existsSync(file) || !extname(file)) {
      file = join(dir, path.startsWith('/harness') ? 'tests/browser/harness.html' : 'index.html');
    }
    const type = TYPES[extname(file)] ?? 'application/octet-stream';
    if (type.startsWith('text/html')) {
      const { html, scripts, styles } = fillNonces(readFileSync(file, 'utf8'));
      const policy = [
        "default-src 'self'",
        `script-src 'self' ${scripts.map((n) => `'nonce-${n}'`).join(' ')}`,
        // As the program's policy: inline styles allowed, so mail keeps its looks in the frame.
        `style-src 'self' 'unsafe-inline' ${styles.map((n) => `'nonce-${n}'`).join(' ')} ${fontOrigin}`,
        `img-src 'self' data: ${avatarOrigin}`,
        "connect-src 'self'",
      ].join('; ');
      response.writeHead(200, { 'content-type': type, 'content-security-policy': policy, 'cache-control': 'no-store' });
      response.end(html);
      return;
    }
    response.writeHead(200, { 'content-type': type });
    response.end(readFileSync(file));
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const address = server.address();
  const port = typeof address === 'object' && address ? address.port : 0;
  return {
    origin: `http://127.0.0.1:${port}`,
    stop: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

export interface Browser {
  context: BrowserContext;
  page: Page;
  // Security-policy refusals and uncaught errors the page reported.
  problems: string[];
  close(): Promise<void>;
}

export async function startBrowser(prepare?: (context: BrowserContext) => Promise<void>): Promise<Browser> {
  const profile = mkdtempSync(join(tmpdir(), 'velmora-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  // The font service of a local build answers nothing here; an empty style sheet stands in.
  const { fontStyleOrigin: fontOrigin, avatarOrigin } = readDeployment();
  await context.route(`${fontOrigin}/**`, (route) => route.fulfill({ status: 200, contentType: 'text/css', body: '' }));
  // Nor does its avatar service: every address has no picture, as most have none.
  await context.route(`${avatarOrigin}/**`, (route) => route.fulfill({ status: 404, body: '' }));
  if (prepare) await prepare(context);
  const page = context.pages()[0] ?? (await context.newPage());
  const problems: string[] = [];
  page.on('console', (message) => {
    if (/Content Security Policy|Refused to/i.test(message.text())) problems.push(message.text());
  });
  page.on('pageerror', (error) => problems.push(error.message));
  return {
    context,
    page,
    problems,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Waits, a bounded number of times, for a condition the page reaches asynchronously.
export async function eventually<T>(probe: () => Promise<T> | T, what: string, tries = 200): Promise<NonNullable<T>> {
  for (let i = 0; i < tries; i++) {
    const value = await probe();
    if (value) return value as NonNullable<T>;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  throw new Error(`gave up waiting for ${what}`);
}

// The page and the harness share the page's storage and the shell's protected store, which the
// page takes to be its own alone. So while a test's state is put back or stored, no page of the
// app runs: one left running would act on what the next start is given (its requests refused by
// the reset service run the session-expired flow on the new storage; its writes replace the new
// tokens). This shows a plain file of the page's origin instead, whose storage is the page's.
export async function leaveTheApp(page: Page, server: PageServer): Promise<void> {
  await page.goto(`${server.origin}/favicon.png`);
}
