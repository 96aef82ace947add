#!/bin/sh
# Runs the browser tests: installs playwright-core from the lock file
# (npm ci) when node_modules is missing or older than the lock, then the
# tests under node's test runner.  Runs of several build trees at once
# take turns (flock), since they share this folder's node_modules.
# Exits 77 (skipped) when chromium or node is not installed.
set -eu
cd "$(dirname "$0")"
if [ ! -x /usr/bin/chromium ] || ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    echo "run_browser_tests.sh: needs /usr/bin/chromium, node and npm: skipped"
    exit 77
fi
exec 9> .browser-tests.lock
flock 9
if [ ! -d node_modules/playwright-core ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --no-audit --no-fund --loglevel=error
fi
mkdir -p "$SSF_VIEWER_ARTIFACTS"
exec node --test --test-reporter=spec browser_test.mjs
