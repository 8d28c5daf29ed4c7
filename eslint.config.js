// ESLint for the page, the development website, the browser tests and the benchmarks.
import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['node_modules/', 'ui/vendor/', 'build*/'] },
  js.configs.recommended,
  {
    // The page's modules run in the web view; the LiveKit kit is a plain script before them.
    files: ['ui/*.js', 'e2e/fixtures/probe-page/*.js', 'ui/tests/browser/fixtures/**/*.js'],
    languageOptions: { globals: { ...globals.browser, LivekitClient: 'readonly' } },
  },
  {
    files: ['**/*.mjs'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  {
    rules: {
      'no-unused-vars': ['error', { argsIgnorePattern: '^_', caughtErrors: 'none' }],
    },
  },
];
