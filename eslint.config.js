// ESLint for the page, the development website, the browser tests and the benchmarks.
import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['node_modules/', 'ui/vendor/', 'build*/'] },
  js.configs.recommended,
  {
    // Scripts that run in the web view (the page, its test fixtures and the benchmarks' recorder);
    // the LiveKit kit is a plain script that the first join loads.
    files: [
      'ui/*.js',
      'ui/views/*.js',
      'e2e/fixtures/probe-page/*.js',
      'ui/tests/browser/fixtures/**/*.js',
      'bench/*.js',
    ],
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
