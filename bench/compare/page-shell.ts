// The built page for a Chromium window, with the page tests' stand-in for the shell: the page
// served as the shell serves it (page/tests/browser/support/browser.ts) and the shell's own page
// script answered in this process (support/shell.ts). There Playwright carries the script and its
// channel; a Chromium window started by hand has no Playwright, so here the document loads them
// from this server and the channel is a same-origin request.
//
//   node --import tsx ../bench/compare/page-shell.ts PAGE-DIR     (from page/)
//
// Prints "velmora-page-shell ready on <address>" and serves until its standard input closes.
import { Agent, createServer, request as httpRequest, type IncomingMessage } from 'node:http';
import type { BrowserContext } from 'playwright-core';
import { readDeployment } from '../../page/build/deployment';
import { startPageServer } from '../../page/tests/browser/support/browser';
import { ShellShim } from '../../page/tests/browser/support/shell';

const SCRIPT_PATH = '/__velmora-shell/page.js';
const CALL_PATH = '/__velmora-shell/call';

type Binding = (source: unknown, name: string, argsText: string) => Promise<string>;

async function main(): Promise<void> {
  const dir = process.argv[2];
  if (!dir) throw new Error('usage: page-shell.ts PAGE-DIR');
  const pages = await startPageServer(dir);
  const shell = new ShellShim([readDeployment().defaultApiBaseUrl]);
  // The tokens live in this process for as long as it serves, across the browser's restarts,
  // as a keyring keeps them across the program's.
  shell.handlers.set('secret_store_status', () => ({ persistent: true }));

  // What the shim hands Playwright: its channel's binding and the script run before the page.
  let binding: Binding | null = null;
  let pageScript = '';
  const recorder = {
    exposeBinding: async (_name: string, fn: Binding) => {
      binding = fn;
    },
    addInitScript: async (script: { content: string }) => {
      pageScript = script.content;
    },
  };
  await shell.attach(recorder as unknown as BrowserContext);
  const answer = binding as Binding | null;
  if (!answer || !pageScript) throw new Error('the shell stand-in gave no page script');
  const channel = `window.__velmoraTestChannel = (name, args) =>
  fetch(${JSON.stringify(CALL_PATH)}, { method: 'POST', body: JSON.stringify([name, args]) }).then((r) => r.text());\n`;
  const script = channel + pageScript;

  const upstream = new URL(pages.origin);
  const agent = new Agent({ keepAlive: true });
  const server = createServer((req, res) => {
    const path = new URL(req.url ?? '/', 'http://x').pathname;
    if (path === SCRIPT_PATH) {
      res.writeHead(200, {
        'content-type': 'text/javascript; charset=utf-8',
        'cache-control': 'no-store',
      });
      res.end(script);
      return;
    }
    if (path === CALL_PATH && req.method === 'POST') {
      const chunks: Buffer[] = [];
      req.on('data', (c: Buffer) => chunks.push(c));
      req.on('end', () => {
        const [name, args] = JSON.parse(Buffer.concat(chunks).toString('utf8')) as [string, string];
        void answer(null, name, args).then((text) => {
          res.writeHead(200, {
            'content-type': 'application/json',
            'cache-control': 'no-store',
          });
          res.end(text);
        });
      });
      return;
    }
    const forward = httpRequest(
      {
        host: upstream.hostname,
        port: upstream.port,
        path: req.url,
        method: req.method,
        headers: req.headers,
        agent,
      },
      (up: IncomingMessage) => {
        const type = String(up.headers['content-type'] ?? '');
        if (!type.startsWith('text/html')) {
          res.writeHead(up.statusCode ?? 502, up.headers);
          up.pipe(res);
          return;
        }
        // The shell's script runs before any of the page's own, as the program injects it at
        // the document's start.
        const chunks: Buffer[] = [];
        up.on('data', (c: Buffer) => chunks.push(c));
        up.on('end', () => {
          const html = Buffer.concat(chunks)
            .toString('utf8')
            .replace(/<head[^>]*>/i, (head) => `${head}<script src="${SCRIPT_PATH}"></script>`);
          const headers = { ...up.headers };
          delete headers['content-length'];
          res.writeHead(up.statusCode ?? 200, headers);
          res.end(html);
        });
      },
    );
    forward.on('error', (error) => {
      res.writeHead(502);
      res.end(String(error));
    });
    req.pipe(forward);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const address = server.address();
  const port = typeof address === 'object' && address ? address.port : 0;
  console.log(`velmora-page-shell ready on http://127.0.0.1:${port}/`);

  const stop = () => {
    server.closeAllConnections();
    server.close();
    agent.destroy();
    void pages.stop().finally(() => process.exit(0));
  };
  process.stdin.on('end', stop);
  process.stdin.on('close', stop);
  process.stdin.resume();
  process.once('SIGTERM', stop);
}

main().catch((error: unknown) => {
  console.error(`velmora-page-shell: ${error instanceof Error ? error.message : String(error)}`);
  process.exit(1);
});
