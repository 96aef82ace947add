#!/bin/sh
# Runs the browser tests, or with "lint" ESLint over the page and these
# tests: installs the lock file's packages (npm ci) when node_modules is
# missing or older than the lock, then the tests under node's test runner
# (or the lint, offline).  Runs of several build trees at once take turns
# (flock), since they share this folder's node_modules.  Exits 77
# (skipped) when node, npm or (for the browser tests) chromium is not
# installed.
set -eu
cd "$(dirname "$0")"
mode=${1:-browser}
if ! command -v node >/dev/null || ! command -v npm >/dev/null ||
   { [ "$mode" = browser ] && [ ! -x /usr/bin/chromium ]; }; then
    echo "run_browser_tests.sh: needs node and npm (and /usr/bin/chromium for the browser tests): skipped"
    exit 77
fi
exec 9> .browser-tests.lock
flock 9
if [ ! -d node_modules/playwright-core ] || [ ! -d node_modules/eslint ] ||
   [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --no-audit --no-fund --loglevel=error
fi
if [ "$mode" = lint ]; then
    cd ..
    exec tests/node_modules/.bin/eslint --config tests/eslint.config.mjs --max-warnings 0 web tests
fi
mkdir -p "$SSF_VIEWER_ARTIFACTS"
exec node --test --test-reporter=spec browser_test.mjs
