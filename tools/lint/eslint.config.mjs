// ESLint over every TypeScript and JavaScript tree (run from the repository's root by scripts/lint).
// The rules are chosen to find faults, not to enforce style (Prettier owns the layout): promises
// nobody awaits or catches, hooks called conditionally or reading stale values, unreachable or
// unused code, comparisons that cannot be true.
import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

const root = new URL('../..', import.meta.url).pathname;

export default tseslint.config(
  {
    ignores: [
      '**/node_modules/**',
      '**/dist/**',
      'page/.browser-dist/**',
      'page/placeholder/**',
      'build*/**',
      '.tools/**',
      'tests/out/**',
      'tests/e2e/out/**',
      'page/tests/out/**',
      '**/fixtures/**',
    ],
  },
  {
    linterOptions: { reportUnusedDisableDirectives: 'error' },
  },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    languageOptions: {
      ecmaVersion: 2023,
      sourceType: 'module',
      parserOptions: {
        // Each file is checked with the program of its nearest tsconfig.json.
        projectService: true,
        tsconfigRootDir: root,
      },
    },
    rules: {
      // Promises: a rejection nobody handles is lost without a log line; an async function where a
      // plain callback is expected runs unawaited.
      '@typescript-eslint/no-floating-promises': [
        'error',
        {
          // node:test runs its tests itself; the promise a test() call returns is only for nesting.
          allowForKnownSafeCalls: [
            { from: 'package', package: 'node:test', name: ['test', 'describe', 'it', 'suite'] },
          ],
        },
      ],
      '@typescript-eslint/no-misused-promises': 'error',
      '@typescript-eslint/await-thenable': 'error',
      '@typescript-eslint/no-for-in-array': 'error',
      // Off: the shell's bridge rejects with the error's text by design, and the fakes do the same.
      '@typescript-eslint/only-throw-error': 'off',
      '@typescript-eslint/prefer-promise-reject-errors': 'off',
      // Off: what reaches String() here is a narrowed unknown, which the rule takes for an object.
      '@typescript-eslint/no-base-to-string': 'off',
      '@typescript-eslint/no-array-delete': 'error',
      '@typescript-eslint/no-implied-eval': 'error',
      '@typescript-eslint/no-unused-vars': [
        'error',
        { argsIgnorePattern: '^_', varsIgnorePattern: '^_', caughtErrors: 'none', ignoreRestSiblings: true },
      ],
      // Off: test doubles and JSON edges type loosely on purpose; the exported types carry the shapes.
      '@typescript-eslint/no-explicit-any': 'off',
      // Off: it flags the first value of a variable that a try and its catch both assign: style.
      'no-useless-assignment': 'off',
      // Off: errors thrown to the user carry the user's text; the cause is logged where it is caught.
      'preserve-caught-error': 'off',
      // Off: the patterns that match control characters do so to remove them from names and mail.
      'no-control-regex': 'off',
    },
  },
  {
    files: ['page/src/**/*.{ts,tsx}', 'page/tests/**/*.{ts,tsx}', 'page/bench/**/*.{ts,tsx}'],
    plugins: { 'react-hooks': reactHooks },
    languageOptions: { globals: { ...globals.browser } },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
    },
  },
  {
    files: ['**/*.test.{ts,tsx}', 'page/tests/**', 'service/test/**'],
    rules: {
      // vi.fn() mocks are typed as returning void, so every async stand-in would be flagged.
      '@typescript-eslint/no-misused-promises': ['error', { checksVoidReturn: false }],
    },
  },
  {
    files: ['**/*.{js,mjs,cjs}'],
    languageOptions: { globals: { ...globals.node } },
  },
  {
    // Scripts the web view runs as they are (the message frame's, the shell's bridge): no tsconfig
    // covers them, so only the rules that need no types apply.
    files: ['page/boot/**/*.js', 'page/public/**/*.js', 'src/**/*.js'],
    ...tseslint.configs.disableTypeChecked,
    languageOptions: {
      ...tseslint.configs.disableTypeChecked.languageOptions,
      globals: { ...globals.browser },
    },
  },
  {
    // This configuration itself.
    files: ['eslint.config.mjs', 'tools/lint/*.mjs'],
    ...tseslint.configs.disableTypeChecked,
    languageOptions: {
      ...tseslint.configs.disableTypeChecked.languageOptions,
      globals: { ...globals.node },
    },
  },
);
