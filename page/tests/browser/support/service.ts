// The reference mail service on a free loopback port, for one test file.
import { spawn, type ChildProcess } from 'node:child_process';
import { createInterface } from 'node:readline';
import { join } from 'node:path';

const serviceDir = join(process.cwd(), '..', 'service');

export interface Service {
  baseUrl: string;
  call(method: string, path: string, body?: unknown, token?: string): Promise<{ status: number; json: unknown }>;
  signIn(
    email: string,
    password: string,
  ): Promise<{ token: string; account: { accountId: string; email: string; displayName: string } }>;
  stop(): Promise<void>;
}

export async function startService(): Promise<Service> {
  const child: ChildProcess = spawn(
    process.execPath,
    ['--import', 'tsx', 'src/main.ts', '--port', '0', '--memory', '--test-control'],
    { cwd: serviceDir, stdio: ['ignore', 'pipe', 'inherit'] },
  );
  const baseUrl = await new Promise<string>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the reference service did not start')), 30_000);
    createInterface({ input: child.stdout! }).on('line', (line) => {
      const match = /^velmora-service ready on (http:\/\/\S+)/.exec(line);
      if (match?.[1]) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    });
    child.on('exit', (code) => reject(new Error(`the reference service ended with ${code}`)));
  });
  const call: Service['call'] = async (method, path, body, token) => {
    const response = await fetch(baseUrl + path, {
      method,
      headers: { 'content-type': 'application/json', ...(token ? { authorization: `Bearer ${token}` } : {}) },
      ...(body === undefined ? {} : { body: JSON.stringify(body) }),
      signal: AbortSignal.timeout(20_000),
    });
    const text = await response.text();
    return { status: response.status, json: text ? (JSON.parse(text) as unknown) : null };
  };
  return {
    baseUrl,
    call,
    async signIn(email, password) {
      const { status, json } = await call('POST', '/api/mobile/auth/login', {
        email,
        password,
        deviceId: 'browser-test-device',
        platform: 'desktop',
        locale: 'en',
      });
      if (status !== 200) throw new Error(`sign-in of ${email} failed with ${status}`);
      return json as Awaited<ReturnType<Service['signIn']>>;
    },
    async stop() {
      if (child.exitCode !== null) return;
      const exited = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      await exited;
    },
  };
}
