// Editors look for the configuration here; scripts/lint names it directly.
export { default } from './tools/lint/eslint.config.mjs';
