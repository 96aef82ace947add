// ESLint for the page (viewer/web) and its browser tests, describing the
// style they are written in: ES modules, const and let only, strict
// equality, two-space indents and single quotes (left to review: the
// core rules no longer format).  Run by the viewer_lint test, offline
// once npm ci has installed the lock file's packages:
//   cd viewer && tests/node_modules/.bin/eslint --config tests/eslint.config.mjs web tests
import js from '@eslint/js';

const browser = {
  window: 'readonly', document: 'readonly', location: 'readonly', history: 'readonly',
  navigator: 'readonly', getComputedStyle: 'readonly', requestAnimationFrame: 'readonly',
  performance: 'readonly', cancelAnimationFrame: 'readonly', setTimeout: 'readonly', clearTimeout: 'readonly',
  EventTarget: 'readonly', CustomEvent: 'readonly', URLSearchParams: 'readonly',
  AbortController: 'readonly', fetch: 'readonly', DOMException: 'readonly', matchMedia: 'readonly',
  URL: 'readonly',
};
const node = { process: 'readonly', console: 'readonly', URL: 'readonly', setTimeout: 'readonly',
               clearTimeout: 'readonly' };

const style = {
  eqeqeq: 'error',
  'no-var': 'error',
  'prefer-const': 'error',
  'no-implicit-globals': 'error',
  'no-unused-vars': ['error', { args: 'after-used', argsIgnorePattern: '^_', caughtErrors: 'none' }],
  'no-shadow': 'error',
  'no-param-reassign': 'off',  // a few helpers clamp their arguments
  'object-shorthand': 'error',
  'no-console': 'error',
};

// Paths count from viewer/, where the lint runs (with --config, so that
// this file stays beside the packages it imports).
export default [
  { ignores: ['tests/node_modules/**'] },
  { files: ['web/*.js'], ...js.configs.recommended,
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: browser },
    rules: { ...js.configs.recommended.rules, ...style } },
  { files: ['tests/*.mjs'], ...js.configs.recommended,
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: { ...node, ...browser } },
    rules: { ...js.configs.recommended.rules, ...style, 'no-console': 'off' } },
];
