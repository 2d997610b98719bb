// The real program as the benchmarks start and stop it.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { sleep, waitFor } from '../../tests/e2e/support/desktop.mjs';
import { nameOwned } from '../../tests/e2e/support/services.mjs';

const run = promisify(execFile);

// The program's name on the session bus while it runs.
export const APP_ID = 'dev.velmora.Dedi';

// Asks the running program to quit (as the launcher's Quit does) and waits until it is gone; a
// child of ours that lingers after that is killed.
export async function quitProgram(program, desktop, child = null) {
  await run(program, ['--quit'], { env: desktop.env, timeout: 15_000 }).catch(() => {});
  await waitFor(async () => !(await nameOwned(desktop, APP_ID)), { what: 'the program to quit', timeoutMs: 15_000 });
  if (child && child.exitCode === null && child.signalCode === null) {
    const ended = await Promise.race([child.exited, sleep(10_000).then(() => null)]);
    if (!ended) child.kill('SIGKILL');
  }
}
