#!/usr/bin/env bash
# Sets up this machine and builds, then runs the demo or the whole test
# suite.  Usage: ./run.sh demo [FILE]   |   ./run.sh test
set -euo pipefail
cd "$(dirname "$0")"

JOBS=$(nproc 2>/dev/null || echo 2)
PACKAGES=(cmake ninja-build g++ clang libclang-rt-14-dev binutils
          libgtest-dev libgmock-dev libbenchmark-dev pkg-config dpkg-dev
          zlib1g-dev libisal-dev unzip libsqlite3-dev sqlite3 python3-openpyxl gnumeric
          libcli11-dev parallel rsync time hyperfine valgrind help2man libssl-dev)
# The viewer's server library, and its browser tests' chromium and node
# (a node that ships its own npm provides it; Debian's does not).
PACKAGES+=(libcpp-httplib-dev chromium nodejs)
# OpenDocument spreadsheets read back by pandas and LibreOffice headless.
PACKAGES+=(python3-odf libreoffice-calc-nogui)
# The Python package, built for and tested with Debian's /usr/bin/python3.
PACKAGES+=(python3-dev pybind11-dev python3-pybind11 python3-numpy python3-pandas
           python3-dask python3-distributed python3-pytest mypy
           python3-setuptools python3-venv python3-pip python3-wheel)
# The engine for the browser: emscripten, whose optimizer needs acorn.
PACKAGES+=(emscripten node-acorn)
command -v npm > /dev/null || PACKAGES+=(npm)

install_packages() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" ||
            missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "run.sh: installing ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

# configure DIR [cmake args...]
configure() {
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja -DSSF_WERROR=ON "$@" > /dev/null
}

build() { cmake --build "$1" -j "$JOBS" "${@:2}"; }

demo() {
    configure build
    build build --target ssfcat ssffilter
    ./build/bin/ssfcat --format table "${1:-samples/showcase.ssf}"
}

run_tests() {
    echo "== g++ build and tests"
    configure build
    build build
    ctest --test-dir build -j "$JOBS" --output-on-failure

    echo "== clang build (warnings are errors)"
    # clang's -Wall -Wextra warnings come from its front end, the same
    # at any optimization: built unoptimized and without debug
    # information, in half the time.
    CC=clang CXX=clang++ configure build-clang -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DCMAKE_C_FLAGS_DEBUG=-O0
    build build-clang

    echo "== WebAssembly (the engine for the browser, beside the g++ build's ssfcat)"
    JOBS=$JOBS web/run.sh build-wasm build

    echo "== AddressSanitizer and UndefinedBehaviorSanitizer"
    # The interpreter is not built with the sanitizers, so the Python
    # package runs in the g++ build only; the browser tests drive the
    # sanitized viewer.
    configure build-asan -DSSF_SANITIZE=address,undefined -DSSF_BENCH=OFF \
        -DSSF_PYTHON=OFF
    build build-asan
    ctest --test-dir build-asan -j "$JOBS" --output-on-failure

    echo "== ThreadSanitizer"
    configure build-tsan -DSSF_SANITIZE=thread -DSSF_BENCH=OFF \
        -DSSF_PYTHON=OFF -DSSF_VIEWER=OFF
    build build-tsan --target concurrency_tests reader_tests convert_tests
    ./build-tsan/bin/concurrency_tests
    ./build-tsan/bin/reader_tests --gtest_filter='ReaderThreads.*'
    ./build-tsan/bin/convert_tests --gtest_filter='PipelineTest.*'

    echo "== fuzzing"
    CC=clang CXX=clang++ configure build-fuzz -DSSF_FUZZ=ON -DSSF_BENCH=OFF \
        -DSSF_PYTHON=OFF -DSSF_VIEWER=OFF
    # Only the fuzz targets (and what they load): the suites ran above.
    build build-fuzz --target fuzz_document fuzz_resume fuzz_stream fuzz_convert
    fuzz/run.sh build-fuzz
}

install_packages
case "${1:-}" in
    demo) demo "${2:-}" ;;
    test) run_tests ;;
    *) echo "usage: ./run.sh demo [FILE] | ./run.sh test" >&2; exit 2 ;;
esac
