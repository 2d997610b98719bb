// Dragging files from another program onto the program's window with the real mouse, as from a
// file manager: a small GTK window of the test's own offers them as a list of file addresses.
import { execFile, spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { repoRoot, sleep, waitFor } from './desktop.mjs';

const run = promisify(execFile);

// Drags `paths` from a source window at (1400, 300) on the screen to `to` (screen coordinates) and
// drops them there. Resolves with whether the drop took the data.
export async function dropFiles(desktop, paths, to) {
  // Debian's own Python carries the GTK bindings (python3-gi).
  const source = spawn(
    '/usr/bin/python3',
    [join(repoRoot, 'tests/e2e/support/drag_source.py'), '1400', '300', ...paths],
    {
      env: desktop.env,
      stdio: ['ignore', 'pipe', 'inherit'],
    },
  );
  desktop.children.push(source);
  const lines = [];
  createInterface({ input: source.stdout }).on('line', (line) => lines.push(line));
  try {
    const ready = await waitFor(() => lines.find((l) => l.startsWith('ready ')), { what: 'the drag source' });
    const [x, y] = ready.split(' ').slice(1).map(Number);
    const xdotool = (...args) => run('xdotool', args, { env: desktop.env });
    await xdotool('mousemove', String(x), String(y));
    await xdotool('mousedown', '1');
    // In steps, past GTK's drag threshold and through the window, as a hand would.
    for (let i = 1; i <= 20; i++) {
      await xdotool(
        'mousemove',
        String(Math.round(x + ((to.x - x) * i) / 20)),
        String(Math.round(y + ((to.y - y) * i) / 20)),
      );
      await sleep(40);
    }
    await sleep(300);
    await xdotool('mousemove', String(to.x + 2), String(to.y + 2));
    await sleep(300);
    await xdotool('mouseup', '1');
    await sleep(300);
    return lines.includes('sent');
  } finally {
    source.kill('SIGKILL');
  }
}
