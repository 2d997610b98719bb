// Debian's Chromium as a user starts a web app in a window of its own (--app), driven through the
// DevTools protocol over a pipe (--remote-debugging-pipe: no port is opened, and nothing attaches to
// the page until asked).
import { spawn } from 'node:child_process';
import { sleep, waitFor } from '../../tests/e2e/support/desktop.mjs';
import { descendants } from './memory.mjs';

export const CHROMIUM = '/usr/bin/chromium';

// Those of a user's app window, plus what this machine and the run need: no sandbox (the run is
// root's, which Chromium refuses to sandbox; --test-type only keeps the warning bar about it out of
// the window, which would take the page's height), and none of Chromium's own requests to its
// vendor's services (the run stays on loopback). Nothing here changes how the page is run or how
// much memory it may take.
export function chromiumFlags(profile, url, size) {
  return [
    `--user-data-dir=${profile}`,
    `--app=${url}`,
    `--window-size=${size.width},${size.height}`,
    '--window-position=0,0',
    '--no-first-run',
    '--no-default-browser-check',
    '--disable-sync',
    '--no-sandbox',
    '--test-type',
    '--disable-background-networking',
    '--disable-component-update',
    '--remote-debugging-pipe',
  ];
}

// DevTools messages over the pipe: JSON, each ended by a NUL byte.
function devtools(child) {
  const pending = new Map();
  let nextId = 1;
  let buffer = '';
  const input = child.stdio[4];
  input.setEncoding('utf8');
  input.on('data', (chunk) => {
    buffer += chunk;
    for (let end = buffer.indexOf('\0'); end >= 0; end = buffer.indexOf('\0')) {
      const message = JSON.parse(buffer.slice(0, end));
      buffer = buffer.slice(end + 1);
      const waiter = pending.get(message.id);
      if (!waiter) continue;
      pending.delete(message.id);
      clearTimeout(waiter.timer);
      if (message.error) waiter.reject(new Error(`${waiter.method}: ${message.error.message}`));
      else waiter.resolve(message.result);
    }
  });
  child.stdio[3].on('error', () => {});
  return {
    send(method, params = {}, sessionId = undefined) {
      const id = nextId++;
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => {
          pending.delete(id);
          reject(new Error(`${method}: no answer within 60 s`));
        }, 60_000);
        pending.set(id, { resolve, reject, timer, method });
        child.stdio[3].write(`${JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) })}\0`);
      });
    },
  };
}

// A session on the page in WebDriver's terms (see steps.mjs), over DevTools' Runtime.evaluate.
function pageSession(cdp, sessionId) {
  const evaluate = async (expression) => {
    const answer = await cdp.send(
      'Runtime.evaluate',
      { expression, awaitPromise: true, returnByValue: true },
      sessionId,
    );
    if (answer.exceptionDetails) {
      throw new Error(answer.exceptionDetails.exception?.description ?? answer.exceptionDetails.text);
    }
    return answer.result.value;
  };
  return {
    evaluate,
    execute: (script, args = []) => evaluate(`(function () {\n${script}\n}).apply(null, ${JSON.stringify(args)})`),
    executeAsync: (script, args = []) =>
      evaluate(
        `new Promise((resolve) => (function () {\n${script}\n}).apply(null, ${JSON.stringify(args)}.concat([resolve])))`,
      ),
  };
}

/**
 * Chromium's window process with what is kept on it: the spawn's wall-clock time, the first lines
 * of its output, a promise of its end and its DevTools channel.
 * @typedef {import("node:child_process").ChildProcess & {
 *   started: number,
 *   output: string[],
 *   exited: Promise<{ code: number | null, signal: NodeJS.Signals | null }>,
 *   cdp: ReturnType<typeof devtools>,
 * }} Chromium
 */

// Starts the window on `profile`; `.started` is the wall-clock time of the spawn.
/** @returns {Chromium} */
export function launchChromium(env, profile, url, size) {
  const started = Date.now();
  const child = /** @type {Chromium} */ (
    spawn(CHROMIUM, chromiumFlags(profile, url, size), {
      env,
      stdio: ['ignore', 'pipe', 'pipe', 'pipe', 'pipe'],
    })
  );
  child.started = started;
  child.output = [];
  const keep = (d) => {
    if (child.output.length < 40) child.output.push(String(d).trim());
  };
  child.stdout.on('data', keep);
  child.stderr.on('data', keep);
  child.exited = new Promise((r) => child.once('exit', (code, signal) => r({ code, signal })));
  child.cdp = devtools(child);
  return child;
}

// Attaches to the window's page (the one loaded from `origin`).
export async function attachPage(child, origin) {
  const target = await waitFor(
    async () => {
      const { targetInfos } = await child.cdp.send('Target.getTargets');
      return targetInfos.find((t) => t.type === 'page' && t.url.startsWith(origin));
    },
    { what: "Chromium's page", timeoutMs: 30_000, stepMs: 200 },
  );
  const { sessionId } = await child.cdp.send('Target.attachToTarget', { targetId: target.targetId, flatten: true });
  return pageSession(child.cdp, sessionId);
}

// Closes the browser as its window's close does, and waits until every process of it has gone.
export async function quitChromium(child) {
  const pids = descendants(child.pid);
  if (child.exitCode === null && child.signalCode === null) {
    await child.cdp.send('Browser.close').catch(() => {});
    const ended = await Promise.race([child.exited, sleep(15_000).then(() => null)]);
    if (!ended) child.kill('SIGKILL');
  }
  // Helpers outlive the browser a moment; none may still run when the next start begins.
  for (let i = 0; i < 100; i++) {
    const alive = pids.filter((pid) => {
      try {
        process.kill(pid, 0);
        return true;
      } catch {
        return false;
      }
    });
    if (alive.length === 0) return;
    if (i === 50) for (const pid of alive) process.kill(pid, 'SIGKILL');
    await sleep(100);
  }
}
