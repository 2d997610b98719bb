import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';
import { readDeployment } from './build/deployment.ts';
import { pageDocument } from './build/html-plugin.ts';
import { packedIcons } from './build/icons-plugin.ts';

// The page's build: one document (index.html) whose bundle is what the packer packs from dist/.
// Mode "browser-test" also builds the test harness document for the browser tests.
export default defineConfig(({ mode }) => {
  const deployment = readDeployment();
  const browserTest = mode === 'browser-test';
  return {
    plugins: [react(), pageDocument(deployment), packedIcons()],
    // The shared shapes beside types/ import valibot, which is installed here: resolved from this
    // folder, as one copy, for every importer.
    resolve: { dedupe: ['valibot'] },
    define: {
      __VELMORA_DEFAULT_API_BASE_URL__: JSON.stringify(deployment.defaultApiBaseUrl),
    },
    build: {
      outDir: browserTest ? '.browser-dist' : 'dist',
      emptyOutDir: true,
      sourcemap: false,
      rollupOptions: browserTest ? { input: { index: 'index.html', harness: 'tests/browser/harness.html' } } : {},
    },
    test: {
      projects: [
        {
          extends: true,
          test: {
            name: 'unit',
            environment: 'jsdom',
            include: ['src/**/*.test.{ts,tsx}', 'build/**/*.test.ts', 'boot/**/*.test.ts', 'i18n/**/*.test.ts'],
            setupFiles: ['src/test-setup.ts'],
          },
        },
        {
          extends: true,
          test: {
            name: 'browser',
            environment: 'node',
            include: ['tests/browser/**/*.test.ts'],
            globalSetup: ['tests/browser/global-setup.ts'],
            fileParallelism: false,
            testTimeout: 60_000,
            hookTimeout: 120_000,
          },
        },
      ],
    },
  };
});
