import crypto from 'node:crypto';
import { clearDatabase, openDatabase, type DB } from './db.js';
import type { Faults } from './control/faults.js';
import { applySeed, type SeedFile } from './seed/apply.js';

export interface ServiceConfig {
  port: number;
  region: string;
  /** Base URL of the service of the other region, for the wrong_market answer and discovery. */
  peerUrl: string | null;
  dataDir: string | null;
  seedName: string;
  testControl: boolean;
  verbose: boolean;
  /**
   * Serve HTML bodies as delivered, without the `safe` stripping: the hosted service may strip
   * less (or nothing), and the client's frame must hold on its own.
   */
  rawBodies?: boolean;
}

/** Everything a request handler can reach: configuration, the store and the process-wide tables. */
export class App {
  readonly db: DB;
  /** Set once the server listens, e.g. `http://127.0.0.1:8787`. */
  baseUrl = '';
  /** Signs attachment download addresses; new per process, so old addresses die with it. */
  readonly signingKey = crypto.randomBytes(32);
  /** Failed sign-ins per address, for throttling. */
  readonly loginFailures = new Map<string, { count: number; since: number }>();
  faults: Faults | null = null;
  /** Whether bodies are served unstripped now: the flag's value, changed by test control until a reset. */
  rawBodies: boolean;

  constructor(
    readonly config: ServiceConfig,
    readonly seed: SeedFile,
  ) {
    this.db = openDatabase({ dataDir: config.dataDir ?? undefined });
    this.rawBodies = config.rawBodies ?? false;
  }

  /** Seeds a new store. A persistent store that already holds mailboxes is kept as it is. */
  async initialise(): Promise<void> {
    const hasUsers = this.db.prepare('SELECT COUNT(*) AS n FROM users').get() as { n: number };
    const hasRemote = this.db.prepare('SELECT COUNT(*) AS n FROM remote_mailboxes').get() as { n: number };
    if (hasUsers.n === 0 && hasRemote.n === 0) await applySeed(this.db, this.seed, this.config.region);
  }

  /** Empties the store and seeds it again, as at start-up. */
  async reset(): Promise<void> {
    clearDatabase(this.db);
    this.loginFailures.clear();
    this.faults?.clear();
    this.rawBodies = this.config.rawBodies ?? false;
    await applySeed(this.db, this.seed, this.config.region);
  }

  /** Where mailboxes of another region are served, when this service knows it. */
  regionUrl(region: string): string | null {
    if (region === this.config.region) return this.baseUrl;
    return this.config.peerUrl;
  }

  close(): void {
    this.db.close();
  }
}
