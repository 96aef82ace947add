#!/usr/bin/env bash
# A part that is ON and whose dependency is missing stops the configure
# step with a line naming the part and what to install, so that who asked
# for it never silently goes without; the same part OFF configures.  Each
# case configures the tree afresh in a folder of its own with the
# dependency hidden.
#
#   check_configure.sh SOURCE_DIR
set -uo pipefail
if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then
    sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'
    exit 0
fi
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
quick=(-DBUILD_TESTING=OFF -DSSF_BENCH=OFF)

# configure NAME EXPECT MESSAGE ARGS...: EXPECT is fail or pass.
configure() {
    local name=$1 expect=$2 message=$3
    shift 3
    cmake -S "$source_dir" -B "$work/$name" "${quick[@]}" "$@" > "$work/$name.out" 2>&1
    local code=$?
    if [ "$expect" = fail ] && [ $code -eq 0 ]; then
        echo "check_configure: $name: configured, expected to fail" >&2
        failures=$((failures + 1))
    elif [ "$expect" = pass ] && [ $code -ne 0 ]; then
        echo "check_configure: $name: failed:" >&2
        tail -5 "$work/$name.out" >&2
        failures=$((failures + 1))
    elif [ -n "$message" ] && ! grep -q -- "$message" "$work/$name.out"; then
        echo "check_configure: $name: no line '$message'" >&2
        failures=$((failures + 1))
    fi
}

no_pkgconfig=-DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON
no_python=-DPython3_EXECUTABLE=$work/no-such-python3
configure viewer-off pass "" -DSSF_VIEWER=OFF -DSSF_PYTHON=OFF "$no_pkgconfig"
configure viewer-on fail "SSF_VIEWER is ON but cpp-httplib was not found" \
    -DSSF_VIEWER=ON -DSSF_PYTHON=OFF "$no_pkgconfig"
configure python-off pass "" -DSSF_VIEWER=OFF -DSSF_PYTHON=OFF "$no_python"
configure python-on fail "SSF_PYTHON is ON but" -DSSF_VIEWER=OFF -DSSF_PYTHON=ON "$no_python"
exit $((failures > 0))
