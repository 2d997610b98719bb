import http from 'node:http';
import type { AddressInfo } from 'node:net';
import { App, type ServiceConfig } from './app.js';
import { Faults, padAnswer, type Fault } from './control/faults.js';
import { authenticate } from './http/auth.js';
import { HttpError, errorBody, notFound, sendJson } from './http/core.js';
import { queryObject } from './http/input.js';
import { RawResponse, Router, type Context } from './http/router.js';
import { registerAuthRoutes } from './routes/auth.js';
import { registerControlRoutes } from './routes/control.js';
import { registerMailRoutes } from './routes/mail.js';
import { registerSecurityRoutes } from './routes/security.js';
import { registerSendRoutes, runDueWork } from './routes/send.js';
import { registerSettingsRoutes } from './routes/settings.js';
import type { SeedFile } from './seed/apply.js';

export const HOST = '127.0.0.1';
const DUE_WORK_INTERVAL_MS = 5_000;

function buildRouter(testControl: boolean): Router {
  const router = new Router();
  registerAuthRoutes(router);
  registerMailRoutes(router);
  registerSettingsRoutes(router);
  registerSecurityRoutes(router);
  registerSendRoutes(router);
  if (testControl) registerControlRoutes(router);
  return router;
}

function isLoopback(address: string | undefined): boolean {
  return !!address && (address === '::1' || address.startsWith('127.') || address.startsWith('::ffff:127.'));
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

function setCors(res: http.ServerResponse): void {
  // Bearer tokens, no cookies: any origin may call, as the browser-hosted page and its tests do.
  res.setHeader('Access-Control-Allow-Origin', '*');
  res.setHeader('Access-Control-Allow-Headers', 'Authorization, Content-Type, Accept');
  res.setHeader('Access-Control-Allow-Methods', 'GET, POST, PUT, DELETE, OPTIONS');
  res.setHeader('Access-Control-Max-Age', '600');
}

function sendFault(res: http.ServerResponse, fault: Fault): void {
  const bodies: Record<string, [string, string]> = {
    json: ['application/json; charset=utf-8', JSON.stringify({ error: fault.text || 'Injected failure' })],
    html: [
      'text/html; charset=utf-8',
      fault.text ||
        '<!DOCTYPE html><html><body><h1>Bad gateway</h1><p>The upstream server did not answer.</p></body></html>',
    ],
    text: ['text/plain; charset=utf-8', fault.text || 'Service temporarily unavailable'],
    // A given JSON answer as it stands, for a service that answers with stale data.
    raw: ['application/json; charset=utf-8', fault.text || 'null'],
  };
  const chosen = bodies[fault.body];
  if (!chosen) {
    res.writeHead(fault.status, { 'Content-Length': 0 });
    res.end();
    return;
  }
  const body = Buffer.from(chosen[1]);
  res.writeHead(fault.status, { 'Content-Type': chosen[0], 'Content-Length': body.length });
  res.end(body);
}

export function createHandler(app: App, router: Router) {
  return async (req: http.IncomingMessage, res: http.ServerResponse): Promise<void> => {
    const started = Date.now();
    const method = (req.method ?? 'GET').toUpperCase();
    let status = 0;
    let pathname = '/';
    try {
      setCors(res);
      const url = new URL(req.url ?? '/', 'http://127.0.0.1');
      pathname = url.pathname;
      if (method === 'OPTIONS') {
        res.writeHead(204);
        res.end();
        status = 204;
        return;
      }

      let fault: Fault | null = null;
      if (app.faults && !pathname.startsWith('/__test/')) {
        fault = app.faults.take(method, pathname);
        if (fault?.delayMs) await sleep(fault.delayMs);
        if (fault && fault.body !== 'oversized' && fault.body !== 'passthrough') {
          sendFault(res, fault);
          status = fault.status;
          return;
        }
      }

      const match = router.match(method, pathname);
      if (match.kind === 'none') throw notFound(`No such endpoint: ${method} ${pathname}`);
      if (match.kind === 'wrong-method') {
        res.setHeader('Allow', match.allowed.join(', '));
        throw new HttpError(
          400,
          `Method ${method} is not allowed for ${pathname} (use ${match.allowed.join(' or ')})`,
          'method_not_allowed',
        );
      }
      const { route, params } = match;
      if (route.access === 'control' && !isLoopback(req.socket.remoteAddress)) throw notFound();
      const ctx = { app, req, res, url, params, query: queryObject(url) } as Context;
      if (route.access === 'user') Object.assign(ctx, authenticate(app, req));

      let result = await route.handler(ctx);
      if (result instanceof RawResponse) {
        res.writeHead(result.status, result.headers);
        res.end(method === 'HEAD' ? undefined : result.body);
        status = result.status;
        return;
      }
      if (fault?.body === 'oversized') result = padAnswer(result, fault.sizeBytes);
      status = fault?.body === 'oversized' ? fault.status : 200;
      sendJson(res, status, result ?? { success: true });
    } catch (err) {
      const known = err instanceof HttpError ? err : null;
      if (!known)
        process.stderr.write(`velmora-service: ${method} ${pathname} failed: ${(err as Error)?.stack ?? err}\n`);
      const httpError = known ?? new HttpError(500, 'Internal server error', 'internal');
      status = httpError.status;
      if (!res.headersSent) sendJson(res, status, errorBody(httpError));
      else res.end();
    } finally {
      // Paths only: queries may carry signed download addresses, and headers carry tokens.
      if (app.config.verbose) process.stderr.write(`${method} ${pathname} ${status} ${Date.now() - started}ms\n`);
    }
  };
}

export interface RunningService {
  app: App;
  server: http.Server;
  url: string;
  port: number;
  close(): Promise<void>;
}

export async function startService(config: ServiceConfig, seed: SeedFile): Promise<RunningService> {
  const app = new App(config, seed);
  if (config.testControl) app.faults = new Faults();
  const router = buildRouter(config.testControl);
  await app.initialise();
  const handle = createHandler(app, router);
  const server = http.createServer((req, res) => void handle(req, res));
  server.keepAliveTimeout = 5_000;
  try {
    await new Promise<void>((resolve, reject) => {
      server.once('error', reject);
      server.listen(config.port, HOST, () => {
        server.off('error', reject);
        resolve();
      });
    });
  } catch (err) {
    app.close();
    throw err;
  }
  const port = (server.address() as AddressInfo).port;
  app.baseUrl = `http://${HOST}:${port}`;
  const timer = setInterval(() => {
    try {
      runDueWork(app);
    } catch (err) {
      process.stderr.write(`velmora-service: background work failed: ${(err as Error).message}\n`);
    }
  }, DUE_WORK_INTERVAL_MS);
  timer.unref();
  return {
    app,
    server,
    url: app.baseUrl,
    port,
    close: () =>
      new Promise<void>((resolve) => {
        clearInterval(timer);
        server.close(() => {
          app.close();
          resolve();
        });
        server.closeAllConnections();
      }),
  };
}
