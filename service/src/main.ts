import { USAGE, UsageError, parseArgs, readyLine } from './cli.js';
import { startFontServers, type FontServers } from './fonts/server.js';
import { startService } from './server.js';

async function main(): Promise<void> {
  let options;
  try {
    options = parseArgs(process.argv.slice(2), process.env);
  } catch (err) {
    if (err instanceof UsageError) {
      process.stderr.write(`velmora-service: ${err.message}\n${USAGE}\n`);
      process.exit(2);
    }
    throw err;
  }
  if (options === 'help') {
    process.stdout.write(`${USAGE}\n`);
    return;
  }
  const service = await startService(options.config, options.seed);
  let fonts: FontServers | null = null;
  if (options.fonts) {
    try {
      fonts = await startFontServers(options.fonts, { verbose: options.config.verbose });
    } catch (err) {
      await service.close();
      throw err;
    }
  }
  process.stdout.write(`${readyLine(service.url, options.config, fonts)}\n`);

  let stopping = false;
  const stop = () => {
    if (stopping) return;
    stopping = true;
    void Promise.all([service.close(), fonts?.close()]).then(() => process.exit(0));
    // Open connections must not keep the process alive past a short grace period.
    setTimeout(() => process.exit(0), 2_000).unref();
  };
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
}

main().catch((err: unknown) => {
  const message =
    (err as NodeJS.ErrnoException)?.code === 'EADDRINUSE'
      ? 'the port is already in use'
      : String((err as Error)?.message ?? err);
  process.stderr.write(`velmora-service: could not start: ${message}\n`);
  process.exit(1);
});
