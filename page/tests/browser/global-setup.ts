// Builds the page (and the test harness document) once for every browser test.
import { build } from 'vite';

export default async function setup(): Promise<void> {
  await build({ configFile: 'vite.config.ts', mode: 'browser-test', logLevel: 'warn' });
}
