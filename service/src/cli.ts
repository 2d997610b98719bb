import path from 'node:path';
import type { ServiceConfig } from './app.js';
import type { FontPorts } from './fonts/server.js';
import { loadSeedFile, type SeedFile } from './seed/apply.js';
import { DEMO_REGION, demoSeed } from './seed/demo.js';

export const USAGE = `Usage: npm start -- [options]   (or: tsx src/main.ts [options])

  --port N          port on 127.0.0.1 (default: $PORT, else 8787; 0 picks a free port)
  --memory          keep the store in memory (the default)
  --data DIR        keep the store in DIR/velmora-service.sqlite; seeded only when new
  --seed NAME       demo (default), empty, or a JSON seed file
  --region NAME     the region this instance serves (default: ${DEMO_REGION})
  --peer-url URL    base URL of the other region's instance, for wrong_market answers
  --test-control    enable the /__test/ endpoints (loopback only)
  --raw-bodies      serve HTML bodies exactly as delivered, also when safe=1 is asked for
  --font-ports S,F  also serve the Inter web font: its style sheet on port S, its files on
                    port F (the local deployment's font origins: 8793,8794; 0 picks a free port)
  --verbose         log one line per request to standard error (paths only)
  --help            show this text`;

export class UsageError extends Error {}

export interface Options {
  config: ServiceConfig;
  seed: SeedFile;
  /** The web-font origins to serve beside the mail service, when asked for. */
  fonts: FontPorts | null;
}

function parsePort(text: string | undefined, source: string): number {
  if (text === undefined || !/^\d{1,5}$/.test(text) || Number(text) > 65535) {
    throw new UsageError(`${source} must be a port number from 0 to 65535`);
  }
  return Number(text);
}

export function parseArgs(argv: string[], env: NodeJS.ProcessEnv): Options | 'help' {
  let port = env.PORT ? parsePort(env.PORT, 'PORT') : 8787;
  let dataDir: string | null = null;
  let memory = false;
  let seedName = 'demo';
  let region = DEMO_REGION;
  let peerUrl: string | null = null;
  let testControl = false;
  let rawBodies = false;
  let verbose = false;
  let fonts: FontPorts | null = null;

  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i]!;
    const [flag, inline] =
      arg.startsWith('--') && arg.includes('=')
        ? [arg.slice(0, arg.indexOf('=')), arg.slice(arg.indexOf('=') + 1)]
        : [arg, undefined];
    const value = (): string => {
      const v = inline ?? argv[++i];
      if (v === undefined || v === '') throw new UsageError(`${flag} needs a value`);
      return v;
    };
    switch (flag) {
      case '--help':
      case '-h':
        return 'help';
      case '--port':
        port = parsePort(value(), '--port');
        break;
      case '--memory':
        memory = true;
        break;
      case '--data':
        dataDir = path.resolve(value());
        break;
      case '--seed':
        seedName = value();
        break;
      case '--region':
        region = value();
        if (!/^[a-z0-9-]{1,40}$/i.test(region)) throw new UsageError('--region takes letters, digits and hyphens');
        break;
      case '--peer-url': {
        const raw = value();
        let url: URL;
        try {
          url = new URL(raw);
        } catch {
          throw new UsageError('--peer-url must be an http(s) URL');
        }
        if (url.protocol !== 'http:' && url.protocol !== 'https:')
          throw new UsageError('--peer-url must be an http(s) URL');
        peerUrl = raw.replace(/\/+$/, '');
        break;
      }
      case '--test-control':
        testControl = true;
        break;
      case '--raw-bodies':
        rawBodies = true;
        break;
      case '--verbose':
        verbose = true;
        break;
      case '--font-ports': {
        const parts = value().split(',');
        if (parts.length !== 2) throw new UsageError('--font-ports takes two ports, STYLE,FILE');
        const [stylePort, filePort] = parts.map((part) => parsePort(part.trim(), '--font-ports'));
        if (stylePort !== 0 && stylePort === filePort) throw new UsageError('--font-ports needs two different ports');
        fonts = { stylePort: stylePort!, filePort: filePort! };
        break;
      }
      default:
        throw new UsageError(`Unknown option ${arg}`);
    }
  }
  if (memory && dataDir) throw new UsageError('Use either --memory or --data, not both');

  let seed: SeedFile;
  if (seedName === 'demo') seed = demoSeed();
  else if (seedName === 'empty') seed = { mailboxes: [] };
  else {
    try {
      seed = loadSeedFile(path.resolve(seedName));
    } catch (err) {
      throw new UsageError(`--seed ${seedName}: ${(err as Error).message}`);
    }
  }
  return {
    config: { port, region, peerUrl, dataDir, seedName, testControl, verbose, rawBodies },
    seed,
    fonts,
  };
}

/** The one line printed when the service answers; scripts read the URL from it (and the font origins, when served). */
export function readyLine(
  url: string,
  config: ServiceConfig,
  fonts: { styleOrigin: string; fileOrigin: string } | null = null,
): string {
  const store = config.dataDir ? `data:${config.dataDir}` : 'memory';
  const line = `velmora-service ready on ${url} region=${config.region} store=${store} seed=${config.seedName} test-control=${config.testControl ? 'on' : 'off'}`;
  const withBodies = config.rawBodies ? `${line} raw-bodies=on` : line;
  return fonts ? `${withBodies} fonts=${fonts.styleOrigin},${fonts.fileOrigin}` : withBodies;
}
