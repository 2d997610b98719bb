// The local deployment's two web-font origins, so the demo shows the page in its own typeface without
// reaching the internet: a style sheet origin answering `/css2?family=Inter...` and a file origin serving
// the woff2 files of the Inter package (SIL Open Font License). Both listen on loopback only.
import fs from 'node:fs';
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import { createRequire } from 'node:module';
import path from 'node:path';
import {
  FontRequestError,
  SUBSETS,
  WEIGHTS,
  fontFileName,
  parseStylesheetQuery,
  stylesheet,
  type Subset,
} from './stylesheet.js';

const HOST = '127.0.0.1';
const STYLESHEET_PATH = '/css2';
// The public services keep a style sheet for a day and a font file for good: its address names the version.
const STYLESHEET_CACHE = 'public, max-age=86400';
const FILE_CACHE = 'public, max-age=31536000, immutable';

export interface FontPorts {
  stylePort: number;
  filePort: number;
}

export interface FontServers {
  styleOrigin: string;
  fileOrigin: string;
  close(): Promise<void>;
}

interface FontPackage {
  version: string;
  ranges: Record<Subset, string>;
  /** The served files by name, read once at start. */
  files: Map<string, Buffer>;
}

/** The Inter package's files of the served subsets and weights, and each subset's unicode-range. */
export function loadFontPackage(): FontPackage {
  const dir = path.dirname(createRequire(import.meta.url).resolve('@fontsource/inter'));
  const version = (JSON.parse(fs.readFileSync(path.join(dir, 'package.json'), 'utf8')) as { version: string }).version;
  const unicode = JSON.parse(fs.readFileSync(path.join(dir, 'unicode.json'), 'utf8')) as Record<string, string>;
  const ranges = {} as Record<Subset, string>;
  const files = new Map<string, Buffer>();
  for (const subset of SUBSETS) {
    const range = unicode[subset];
    if (!range) throw new Error(`@fontsource/inter has no unicode range for ${subset}`);
    ranges[subset] = range;
    for (const weight of WEIGHTS) {
      const name = fontFileName(subset, weight);
      files.set(name, fs.readFileSync(path.join(dir, 'files', name)));
    }
  }
  return { version, ranges, files };
}

function answer(
  res: http.ServerResponse,
  method: string,
  status: number,
  headers: Record<string, string | number>,
  body: Buffer,
): void {
  res.writeHead(status, { 'Content-Length': body.length, 'X-Content-Type-Options': 'nosniff', ...headers });
  res.end(method === 'HEAD' ? undefined : body);
}

interface Answer {
  status: number;
  headers: Record<string, string>;
  body: Buffer;
}

type Route = (url: URL) => Answer | null;

function text(status: number, message: string): Answer {
  return { status, headers: { 'Content-Type': 'text/plain; charset=utf-8' }, body: Buffer.from(`${message}\n`) };
}

function handler(route: Route, verbose: boolean) {
  return (req: http.IncomingMessage, res: http.ServerResponse): void => {
    const method = (req.method ?? 'GET').toUpperCase();
    const url = new URL(req.url ?? '/', `http://${HOST}`);
    let result: Answer;
    if (method !== 'GET' && method !== 'HEAD') {
      result = text(405, `Method ${method} is not allowed (use GET or HEAD)`);
      result.headers['Allow'] = 'GET, HEAD';
    } else {
      try {
        result = route(url) ?? text(404, 'Not found');
      } catch (err) {
        process.stderr.write(
          `velmora-service: fonts: ${method} ${url.pathname} failed: ${(err as Error)?.stack ?? err}\n`,
        );
        result = text(500, 'Internal server error');
      }
    }
    // Public fonts: any page may load them (font loads across origins need this header).
    answer(res, method, result.status, { 'Access-Control-Allow-Origin': '*', ...result.headers }, result.body);
    if (verbose) process.stderr.write(`fonts: ${method} ${url.pathname} ${result.status}\n`);
  };
}

async function listen(server: http.Server, port: number, role: string): Promise<string> {
  try {
    await new Promise<void>((resolve, reject) => {
      server.once('error', reject);
      server.listen(port, HOST, () => {
        server.off('error', reject);
        resolve();
      });
    });
  } catch (err) {
    const reason =
      (err as NodeJS.ErrnoException).code === 'EADDRINUSE'
        ? 'is already in use'
        : `cannot be used: ${(err as Error).message}`;
    throw new Error(`the font ${role} port ${port} ${reason}`);
  }
  return `http://${HOST}:${(server.address() as AddressInfo).port}`;
}

function closeServer(server: http.Server): Promise<void> {
  return new Promise((resolve) => {
    if (!server.listening) return resolve();
    server.close(() => resolve());
    server.closeAllConnections();
  });
}

/** Starts both origins (port 0 picks a free one); the style sheet names the file origin it got. */
export async function startFontServers(ports: FontPorts, options: { verbose?: boolean } = {}): Promise<FontServers> {
  const fonts = loadFontPackage();
  const filePrefix = `/inter/${fonts.version}/`;
  const verbose = options.verbose ?? false;

  const fileServer = http.createServer(
    handler((url) => {
      if (!url.pathname.startsWith(filePrefix)) return null;
      const body = fonts.files.get(url.pathname.slice(filePrefix.length));
      return body
        ? { status: 200, headers: { 'Content-Type': 'font/woff2', 'Cache-Control': FILE_CACHE }, body }
        : null;
    }, verbose),
  );
  const fileOrigin = await listen(fileServer, ports.filePort, 'file');

  const styleServer = http.createServer(
    handler((url) => {
      if (url.pathname !== STYLESHEET_PATH) return null;
      try {
        const css = stylesheet(
          parseStylesheetQuery(url.searchParams),
          fonts.ranges,
          (name) => `${fileOrigin}${filePrefix}${name}`,
        );
        return {
          status: 200,
          headers: { 'Content-Type': 'text/css; charset=utf-8', 'Cache-Control': STYLESHEET_CACHE },
          body: Buffer.from(css),
        };
      } catch (err) {
        if (err instanceof FontRequestError) return text(400, err.message);
        throw err;
      }
    }, verbose),
  );
  let styleOrigin: string;
  try {
    styleOrigin = await listen(styleServer, ports.stylePort, 'style sheet');
  } catch (err) {
    await closeServer(fileServer);
    throw err;
  }

  return {
    styleOrigin,
    fileOrigin,
    close: async () => {
      await Promise.all([closeServer(styleServer), closeServer(fileServer)]);
    },
  };
}
