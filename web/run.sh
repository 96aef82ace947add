#!/usr/bin/env bash
# Builds the engine for the browser with emscripten and the viewer's page
# over it (WASM_BUILD_DIR/web/ssfview.html), and tests them against the
# native build: the C++ library's stand-ins, every byte format of the
# engine beside ssfcat's, the viewer's API beside ssfview's, and the page
# in chromium from file:// as ssfview --page writes it, which the
# native tree's install takes (NATIVE_BUILD_DIR/share/ssffilter/web).
#   web/run.sh WASM_BUILD_DIR NATIVE_BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
wasm=$1
native=$2
# emscripten's optimizer needs Debian's acorn, which node does not look
# for where Debian puts it.
export NODE_PATH=/usr/share/nodejs
emcmake cmake -S . -B "$wasm" -G Ninja -DSSF_WERROR=ON -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$wasm" -j "${JOBS:-6}"

echo "== the C++ library's stand-ins"
cases=web/tests/to_chars_cases.cpp
c++ -std=c++20 -O2 -Wall -Wextra -Werror "$cases" -o "$wasm/to_chars_cases"
em++ -std=c++20 -O2 -Wall -Wextra -Werror -isystem web/compat -sSINGLE_FILE=1 \
    "$cases" -o "$wasm/to_chars_cases.js"
cmp <("$wasm/to_chars_cases") <(node "$wasm/to_chars_cases.js")

echo "== the engine beside ssfcat"
node web/tests/engine_test.mjs "$PWD/$wasm/web/ssfengine.js" "$PWD/$native/bin" "$PWD"

echo "== the viewer's API from the engine beside ssfview's"
node web/tests/page_api_test.mjs "$PWD/$wasm/web/ssfengine.js" "$PWD/$native/bin" "$PWD"

echo "== the page without a server, in chromium from file://, as ssfview --page writes it"
node web/page/build_page.mjs "$wasm/web/ssfengine.js" viewer/web web/page "$wasm/web/ssfview.html"
# The page with its engine stays small enough to mail or host anywhere.
page_bytes=$(stat -c %s "$wasm/web/ssfview.html")
if [ "$page_bytes" -gt 2000000 ]; then
    echo "FAIL the page is $page_bytes bytes, over 2 MB" >&2
    exit 1
fi
# Into the native tree where its install takes it and its ssfview finds it.
page_dir=$native/$(sed -n 's/^SSF_PAGE_DIR:STRING=//p' "$native/CMakeCache.txt")
mkdir -p "$page_dir"
cp "$wasm/web/ssfview.html" "$page_dir/"
shipped=$(mktemp -d)
trap 'rm -rf "$shipped"' EXIT
"$native/bin/ssfview" --page "$shipped/hosted" > /dev/null
cmp "$wasm/web/ssfview.html" "$shipped/hosted/ssfview.html"
# playwright-core as the viewer's browser tests install it, taking turns
# with them over its folder.
(
    cd viewer/tests
    exec 9> .browser-tests.lock
    flock 9
    if [ ! -d node_modules/playwright-core ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
        npm ci --no-audit --no-fund --loglevel=error
    fi
)
node web/tests/page_test.mjs "$shipped/hosted/ssfview.html" "$native/bin" "$PWD"
