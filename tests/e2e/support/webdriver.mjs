// A small client of the WebDriver protocol, enough to drive the program through WebKitWebDriver.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { sleep, waitFor } from './desktop.mjs';

/** @returns {Promise<number>} */
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = /** @type {import("node:net").AddressInfo} */ (server.address());
      server.close(() => resolve(port));
    });
  });
}

export async function startDriver(desktop) {
  const port = await freePort();
  const child = /** @type {import("./desktop.mjs").Program} */ (
    spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
      env: desktop.env,
      stdio: ['ignore', 'ignore', 'pipe'],
    })
  );
  desktop.children.push(child);
  // Read all along (the last 64 KiB kept for a look after a failure): a pipe nobody reads fills
  // up, and then the driver and the program it started, which writes into it too, stop.
  child.output = '';
  child.stderr.on('data', (d) => (child.output = (child.output + d).slice(-65536)));
  const base = `http://127.0.0.1:${port}`;
  await waitFor(
    async () => {
      try {
        return (await fetch(`${base}/status`)).ok;
      } catch {
        return false;
      }
    },
    { what: 'WebKitWebDriver' },
  );

  async function call(method, path, body) {
    const res = await fetch(base + path, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(60000),
    });
    const json = /** @type {{ value: any }} */ (await res.json());
    if (!res.ok) throw new Error(`WebDriver ${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  return {
    async newSession(binary, args) {
      const value = await call('POST', '/session', {
        capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
      });
      const id = value.sessionId;
      return {
        id,
        executeAsync: (script, args = []) => call('POST', `/session/${id}/execute/async`, { script, args }),
        execute: (script, args = []) => call('POST', `/session/${id}/execute/sync`, { script, args }),
        title: () => call('GET', `/session/${id}/title`),
        windowHandles: () => call('GET', `/session/${id}/window/handles`),
        // Elements, and the frame that script runs in (null: the top document again).
        findElement: (css) => call('POST', `/session/${id}/element`, { using: 'css selector', value: css }),
        elementClick: (element) => call('POST', `/session/${id}/element/${Object.values(element)[0]}/click`, {}),
        // Typed as the keyboard would; into a file input, a file's path selects that file.
        elementSendKeys: (element, text) =>
          call('POST', `/session/${id}/element/${Object.values(element)[0]}/value`, { text }),
        switchToFrame: (element) => call('POST', `/session/${id}/frame`, { id: element }),
        close: async () => {
          try {
            await call('DELETE', `/session/${id}`);
          } catch {
            // the program may already be gone
          }
          await sleep(100);
        },
      };
    },
  };
}
