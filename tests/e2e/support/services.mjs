// The reference mail service and the test notification server, started for one test file.
import { execFile, spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { createInterface } from 'node:readline';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { repoRoot, waitFor } from './desktop.mjs';

const run = promisify(execFile);

// The build's default service address, read where the build reads it: the real program signs in
// there, so a test that signs in through it starts the reference service on this port.
export function defaultServicePort() {
  const text = readFileSync(join(repoRoot, 'config', 'local.cmake'), 'utf8');
  const match = /set\(VELMORA_DEFAULT_API_BASE_URL\s+"http:\/\/127\.0\.0\.1:(\d+)"\)/.exec(text);
  if (!match) throw new Error('config/local.cmake names no loopback default service address');
  return Number(match[1]);
}

export function portIsFree(port) {
  return new Promise((done) => {
    const probe = createServer();
    probe.once('error', () => done(false));
    probe.listen(port, '127.0.0.1', () => probe.close(() => done(true)));
  });
}

export async function nameOwned(desktop, name) {
  const { stdout } = await run(
    'gdbus',
    [
      'call',
      '--session',
      '--dest',
      'org.freedesktop.DBus',
      '--object-path',
      '/org/freedesktop/DBus',
      '--method',
      'org.freedesktop.DBus.NameHasOwner',
      name,
    ],
    { env: desktop.env, timeout: 10_000 },
  );
  return stdout.includes('true');
}

// The desktop's keyring, created and unlocked the way a desktop login does it, so the program keeps
// its sign-in tokens in the Secret Service as on a user's desktop.
export async function startKeyring(desktop) {
  const daemon = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
    env: desktop.env,
    stdio: ['pipe', 'ignore', 'ignore'],
  });
  desktop.children.push(daemon);
  daemon.stdin.end('e2e-login-password');
  await waitFor(() => nameOwned(desktop, 'org.freedesktop.secrets'), { what: 'the keyring on the session bus' });
}

// Starts the reference service on a free port with test control; resolves once it is ready. The
// store is in memory unless `args` name a --data folder (which outlives a stop and a new start).
export async function startService(desktop, args = []) {
  const store = args.includes('--data') ? [] : ['--memory'];
  const child = spawn(
    process.execPath,
    ['--import', 'tsx', 'src/main.ts', '--port', '0', ...store, '--test-control', ...args],
    {
      cwd: join(repoRoot, 'service'),
      stdio: ['ignore', 'pipe', 'pipe'],
    },
  );
  desktop.children.push(child);
  const lines = createInterface({ input: child.stdout });
  const ready = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the reference service did not start')), 30000);
    lines.on('line', (line) => {
      const match = /^velmora-service ready on (http:\/\/\S+)/.exec(line);
      if (match) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    });
    child.on('exit', (code) => reject(new Error(`the reference service ended with ${code}`)));
  });
  const call = async (method, path, body, token) => {
    const res = await fetch(ready + path, {
      method,
      headers: { 'content-type': 'application/json', ...(token ? { authorization: `Bearer ${token}` } : {}) },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(20000),
    });
    const text = await res.text();
    return { status: res.status, json: text ? JSON.parse(text) : null };
  };
  return {
    baseUrl: ready,
    call,
    // Ends this service (as an outage would); a test may start another on the same port.
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const exited = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      await exited;
    },
    async signIn(email, password) {
      const { status, json } = await call('POST', '/api/mobile/auth/login', {
        email,
        password,
        deviceId: 'e2e-device',
        platform: 'desktop',
        locale: 'en',
      });
      if (status !== 200) throw new Error(`sign-in failed with ${status}`);
      return json;
    },
  };
}

// Starts the notification server on the desktop's bus; `.seen` holds what it reported.
export async function startNotificationServer(desktop) {
  // Debian's own Python carries the GObject bindings (python3-gi).
  const child = spawn('/usr/bin/python3', [join(repoRoot, 'tests/e2e/support/notification_server.py')], {
    env: desktop.env,
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  desktop.children.push(child);
  const seen = [];
  createInterface({ input: child.stdout }).on('line', (line) => seen.push(JSON.parse(line)));
  await waitFor(() => seen.some((e) => e.kind === 'ready'), { what: 'the notification server' });
  return {
    seen,
    notifications: () => seen.filter((e) => e.kind === 'notify'),
    badges: () => seen.filter((e) => e.kind === 'badge'),
    click: (id) => child.stdin.write(`click ${id}\n`),
  };
}

// Starts a panel that shows status items (tests/e2e/support/status_host.py) on the desktop's bus.
export async function startStatusHost(desktop) {
  const child = spawn('/usr/bin/python3', [join(repoRoot, 'tests/e2e/support/status_host.py')], {
    env: desktop.env,
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  desktop.children.push(child);
  const seen = [];
  createInterface({ input: child.stdout }).on('line', (line) => seen.push(JSON.parse(line)));
  await waitFor(() => seen.some((e) => e.kind === 'ready'), { what: 'the status host' });
  // Asks and waits for the answer of its kind that came after the question.
  const ask = async (command, kind) => {
    const from = seen.length;
    child.stdin.write(command + '\n');
    const answer = await waitFor(() => seen.slice(from).find((e) => e.kind === kind || e.kind === 'error'), {
      what: `the status host's answer to ${command}`,
    });
    if (answer.kind === 'error') throw new Error(`${command}: ${answer.message}`);
    return answer;
  };
  return {
    seen,
    registered: () => seen.filter((e) => e.kind === 'registered').map((e) => e.service),
    look: (service) => ask(`look ${service}`, 'look'),
    click: (service, id) => ask(`click ${service} ${id}`, 'clicked'),
    activate: (service) => ask(`activate ${service}`, 'activated'),
    stop: () => {
      child.kill('SIGKILL');
      return new Promise((r) => (child.exitCode !== null ? r() : child.on('exit', r)));
    },
  };
}
