import { spawn, type ChildProcess } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { totpCode } from '../../src/security/totp.js';
import type { Check } from './shapes.js';

const SERVICE_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const FIXTURES = path.join(SERVICE_DIR, 'test', 'fixtures');
const START_TIMEOUT_MS = 30_000;
const STOP_TIMEOUT_MS = 5_000;
const READY = /^velmora-service ready on (http:\/\/127\.0\.0\.1:(\d+)) (.*)$/m;

export interface ServiceProcess {
  url: string;
  readyLine: string;
  stdout(): string;
  stderr(): string;
  stop(): Promise<void>;
}

/**
 * Starts the service as `npm start` would, on a free port, and waits (bounded) for its ready line. Fixture
 * names resolve under test/fixtures; "demo" and "empty" are the built-in seeds.
 */
export async function startService(args: { seed?: string; extra?: string[] } = {}): Promise<ServiceProcess> {
  const seed = args.seed ?? 'demo';
  const seedArg = seed === 'demo' || seed === 'empty' ? seed : path.join(FIXTURES, seed);
  const child = spawn(
    process.execPath,
    [
      '--import',
      'tsx',
      'src/main.ts',
      '--port',
      '0',
      '--seed',
      seedArg,
      ...(args.extra ?? ['--memory', '--test-control']),
    ],
    { cwd: SERVICE_DIR, stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, PORT: '' } },
  );
  let out = '';
  let err = '';
  child.stdout!.setEncoding('utf8').on('data', (d: string) => (out += d));
  child.stderr!.setEncoding('utf8').on('data', (d: string) => (err += d));

  const match = await new Promise<RegExpExecArray>((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`service did not get ready within ${START_TIMEOUT_MS} ms\n${err}`));
    }, START_TIMEOUT_MS);
    const onData = () => {
      const m = READY.exec(out);
      if (m) {
        clearTimeout(timer);
        child.stdout!.off('data', onData);
        resolve(m);
      }
    };
    child.stdout!.on('data', onData);
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`service exited with ${code} before it was ready\n${err}`));
    });
  });

  return {
    url: match[1]!,
    readyLine: match[0],
    stdout: () => out,
    stderr: () => err,
    stop: () => stopChild(child),
  };
}

export function stopChild(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(() => child.kill('SIGKILL'), STOP_TIMEOUT_MS);
    child.once('exit', () => {
      clearTimeout(timer);
      resolve();
    });
    child.kill('SIGTERM');
  });
}

export interface Answer<B = any> {
  status: number;
  body: B;
  text: string;
  headers: Headers;
}

const REQUEST_TIMEOUT_MS = 15_000;

/** A small HTTP client for one mailbox session against one service. */
export class Client {
  token: string | null = null;

  constructor(readonly base: string) {}

  async request<B = any>(
    method: string,
    path: string,
    body?: unknown,
    headers: Record<string, string> = {},
  ): Promise<Answer<B>> {
    const init: RequestInit = {
      method,
      headers: { Accept: 'application/json', ...headers },
      signal: AbortSignal.timeout(REQUEST_TIMEOUT_MS),
    };
    const h = init.headers as Record<string, string>;
    if (this.token && !('Authorization' in h)) h.Authorization = `Bearer ${this.token}`;
    if (body instanceof FormData) init.body = body;
    else if (typeof body === 'string') {
      init.body = body;
      h['Content-Type'] ??= 'application/json';
    } else if (body !== undefined) {
      init.body = JSON.stringify(body);
      h['Content-Type'] = 'application/json';
    }
    const res = await fetch(`${this.base}${path}`, init);
    const text = await res.text();
    let parsed: unknown = undefined;
    if ((res.headers.get('content-type') ?? '').includes('application/json') && text) parsed = JSON.parse(text);
    return { status: res.status, body: parsed as B, text, headers: res.headers };
  }

  get<B = any>(path: string) {
    return this.request<B>('GET', path);
  }
  post<B = any>(path: string, body?: unknown) {
    return this.request<B>('POST', path, body ?? {});
  }
  put<B = any>(path: string, body?: unknown) {
    return this.request<B>('PUT', path, body ?? {});
  }
  delete<B = any>(path: string) {
    return this.request<B>('DELETE', path);
  }

  /** Requests and insists on status 200 and the given shape; returns the body. */
  async ok<B>(method: string, path: string, shape: Check<B>, body?: unknown): Promise<B> {
    const answer = await this.request<B>(
      method,
      path,
      method === 'GET' || method === 'DELETE' ? undefined : (body ?? {}),
    );
    if (answer.status !== 200)
      throw new Error(`${method} ${path}: status ${answer.status}: ${answer.text.slice(0, 300)}`);
    shape(answer.body, `${method} ${path}`);
    return answer.body;
  }

  async signIn(email: string, password: string, totpSecret?: string): Promise<this> {
    const login = await this.post('/api/mobile/auth/login', {
      email,
      password,
      deviceId: 'test-device',
      platform: 'desktop',
      locale: 'en',
    });
    if (login.status !== 200) throw new Error(`sign-in of ${email} failed: ${login.status} ${login.text}`);
    if (login.body.twoFactorRequired) {
      if (!totpSecret) throw new Error(`${email} needs a second factor`);
      const verify = await this.post('/api/mobile/auth/2fa', {
        challengeToken: login.body.challengeToken,
        code: totpCode(totpSecret),
      });
      if (verify.status !== 200) throw new Error(`second factor of ${email} failed: ${verify.status} ${verify.text}`);
      this.token = verify.body.token;
    } else {
      this.token = login.body.token;
    }
    return this;
  }
}

export const DEMO = {
  ada: { email: 'ada@corvane.test', password: 'demo-ada-2026' },
  grace: { email: 'grace@corvane.test', password: 'demo-grace-2026', totp: 'JBSWY3DPEHPK3PXP' },
  linus: { email: 'linus@corvane.test', password: 'demo-linus-2026' },
  margaret: { email: 'margaret@fernhill.test', password: 'demo-margaret-2026' },
};

export const q = (params: Record<string, string | number>) =>
  new URLSearchParams(Object.fromEntries(Object.entries(params).map(([k, v]) => [k, String(v)]))).toString();
