#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses it as a user would:
# the tools find their module with no environment variable, a CMake
# project finds the package, pkg-config gives working flags, and the
# Debian packages hold the same files, each its own, and run once unpacked.
#
#   check_install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
case ${1:-} in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" | sed '$d'; exit 0 ;; esac
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
sample=$source/samples/quarter.ssf
unset SSF_FILTER_MODULE

fail() { echo "check_install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" > /dev/null

for f in lib/libssffilter.so lib/libssfreader.so lib/libssfservices.so \
         lib/libssfreader.a lib/libssfconvert.so include/ssffilter.h \
         include/ssf/reader.h include/ssf/render.h include/ssf/convert.h \
         lib/cmake/ssfreader/ssfreaderConfig.cmake lib/pkgconfig/ssfreader.pc \
         bin/ssfdump; do
    [ -e "$prefix/$f" ] || fail "missing $f"
done

# The installed tool loads the installed module, not the build tree's.
LD_DEBUG=files "$prefix/bin/ssfdump" "$sample" > "$work/dump.txt" 2> "$work/ld.txt" ||
    fail "installed ssfdump failed: $(tail -1 "$work/ld.txt")"
grep -q "file=$prefix/bin/../lib/libssffilter.so\|file=$prefix/lib/libssffilter.so" "$work/ld.txt" ||
    fail "installed ssfdump did not load the installed module"
grep -q '^A1 text' "$work/dump.txt" || fail "installed ssfdump printed no cells"
# A relocated copy without a module of its own finds none: nothing of
# where the library was built is compiled in.
mkdir -p "$work/moved"
cp -a "$prefix/bin" "$prefix/lib" "$work/moved/"
rm "$work/moved/lib/libssffilter.so"
status=0
"$work/moved/bin/ssfdump" "$sample" > /dev/null 2> "$work/moved.txt" || status=$?
[ "$status" -eq 5 ] || fail "a copy without its module exited $status, not 5: $(cat "$work/moved.txt")"
grep -q "$build" "$work/moved.txt" && fail "a copy without its module looked in the build tree"
# The page that needs no server, when web/run.sh built it into this tree:
# installed, and written out by the installed ssfview; a copy without it
# says so.
page_dir=$(sed -n 's/^SSF_PAGE_DIR:STRING=//p' "$build/CMakeCache.txt")
if [ -x "$build/bin/ssfview" ]; then
    if [ -e "$build/$page_dir/ssfview.html" ]; then
        cmp "$build/$page_dir/ssfview.html" "$prefix/$page_dir/ssfview.html" ||
            fail "the page is not installed"
        "$prefix/bin/ssfview" --page "$work/hosted" > /dev/null || fail "installed ssfview --page failed"
        cmp "$build/$page_dir/ssfview.html" "$work/hosted/ssfview.html" ||
            fail "ssfview --page wrote another page"
    fi
    status=0
    "$work/moved/bin/ssfview" --page "$work/none" > /dev/null 2> "$work/page.txt" || status=$?
    [ "$status" -eq 1 ] && grep -q "^ssfview: $work/moved/$page_dir: no page here" "$work/page.txt" ||
        fail "a copy without the page exited $status: $(cat "$work/page.txt")"
fi
for tool in ssfcat ssfgen ssfview; do
    if [ -e "$build/bin/$tool" ]; then
        [ -x "$prefix/bin/$tool" ] || fail "missing bin/$tool"
    fi
done
# Every tool's manual page, and its completion where bash-completion looks.
for tool in ssfcat ssfgen ssfdump ssfview; do
    [ -e "$build/bin/$tool" ] || continue
    [ -s "$prefix/share/man/man1/$tool.1" ] || fail "missing share/man/man1/$tool.1"
    [ -s "$prefix/share/bash-completion/completions/$tool" ] ||
        fail "missing share/bash-completion/completions/$tool"
done
if [ -x "$prefix/bin/ssfcat" ]; then
    "$prefix/bin/ssfcat" --format csv "$sample" > /dev/null || fail "installed ssfcat failed"
    # The workbook writer is a plugin the installed library finds beside itself.
    if [ -e "$build/lib/libssfconvert_files.so" ]; then
        "$prefix/bin/ssfcat" --format xlsx -o "$work/q.xlsx" "$sample" ||
            fail "installed ssfcat wrote no workbook"
    fi
fi

# A consumer of the installed package, through CMake and pkg-config.
mkdir -p "$work/consumer"
cat > "$work/consumer/main.cpp" <<'CPP'
#include <cstdio>
#include "ssf/reader.h"
// Every installed header compiles from the installed tree alone.
#include "ssf/convert.h"
#include "ssf/escape.h"
#include "ssf/json.h"
#include "ssf/services.h"
struct Count : ssfreader::CellVisitor {
    unsigned long n = 0;
    bool OnCell(const ssfreader::Cell&) override { ++n; return true; }
};
int main(int argc, char** argv) {
    ssfreader::Reader reader;
    ssfreader::Result r = reader.Open(argc > 1 ? argv[1] : "");
    Count count;
    if (r) r = reader.Read(count);
    if (!r) { std::fprintf(stderr, "%s\n", r.message.c_str()); return r.exitCode(); }
    std::printf("%lu\n", count.n);
}
CPP
cat > "$work/consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(consumer CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(ssfreader REQUIRED)
add_executable(consumer main.cpp)
target_link_libraries(consumer PRIVATE ssfreader::ssfreader)
CMAKE
cmake -S "$work/consumer" -B "$work/consumer/build" -DCMAKE_PREFIX_PATH="$prefix" > /dev/null
cmake --build "$work/consumer/build" > /dev/null
[ "$("$work/consumer/build/consumer" "$sample")" -gt 0 ] || fail "CMake consumer read nothing"

flags=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags --libs ssfreader)
# shellcheck disable=SC2086
c++ -std=c++20 "$work/consumer/main.cpp" -o "$work/pc-consumer" $flags
[ "$("$work/pc-consumer" "$sample")" -gt 0 ] || fail "pkg-config consumer read nothing"

# The Debian packages: one a component, each holding its own files and
# naming the others it needs; unpacked and run without installing, and
# the Python package installed by dpkg into a root of its own.
(cd "$build" && rm -rf packages && cpack -G DEB > "$work/cpack.txt") ||
    fail "cpack failed: $(tail -3 "$work/cpack.txt")"
deb_of() { ls "$build"/packages/"$1"_*.deb 2> /dev/null | head -1; }
check_files() {  # PACKAGE FILE...
    local deb; deb=$(deb_of "$1"); shift
    [ -n "$deb" ] || fail "no Debian package $1"
    dpkg-deb -c "$deb" > "$work/contents.txt"
    for f in "$@"; do
        grep -q " $f\$\| $f -> " "$work/contents.txt" || fail "$(basename "$deb") lacks $f"
    done
}
check_files libssfreader0 ./usr/lib/libssffilter.so ./usr/lib/libssfreader.so.0 \
    ./usr/lib/libssfservices.so
check_files libssfreader-dev ./usr/lib/libssfreader.so ./usr/lib/libssfreader.a \
    ./usr/include/ssf/reader.h ./usr/lib/pkgconfig/ssfreader.pc
check_files ssffilter ./usr/bin/ssfdump ./usr/share/man/man1/ssfdump.1 \
    ./usr/share/man/man1/ssfcat.1 ./usr/share/bash-completion/completions/ssfdump
if [ -e "$build/$page_dir/ssfview.html" ]; then
    check_files ssffilter "./usr/$page_dir/ssfview.html"
fi
dpkg-deb -c "$(deb_of libssfreader0)" | grep -q "include/\|bin/" &&
    fail "the library package holds headers or tools"
dpkg-deb -f "$(deb_of ssffilter)" Depends | grep -q "libssfreader0 (= " ||
    fail "the tools do not depend on the libraries"
for deb in "$build"/packages/*.deb; do dpkg-deb -x "$deb" "$work/unpacked"; done
tool=ssfdump
[ -x "$work/unpacked/usr/bin/ssfcat" ] && tool=ssfcat
"$work/unpacked/usr/bin/$tool" "$sample" > /dev/null || fail "unpacked $tool failed"

python=$(deb_of python3-ssffilter)
if [ -n "$python" ]; then
    depends=$(dpkg-deb -f "$python" Depends)
    for needed in python3-numpy python3-pandas "libssfreader0 (= "; do
        [[ $depends == *"$needed"* ]] || fail "python3-ssffilter does not depend on $needed"
    done
    [[ $(dpkg-deb -f "$python" Recommends) == *python3-dask* ]] ||
        fail "python3-ssffilter does not recommend python3-dask"
    # dpkg installs the library and Python packages into an empty root (the
    # interpreter and numpy are the machine's, so their dependencies are
    # not there to check).
    root=$work/root
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
    touch "$root/var/lib/dpkg/status"
    dpkg --root="$root" --force-not-root --force-depends --log=/dev/null \
         -i "$(deb_of libssfreader0)" "$python" > "$work/dpkg.txt" 2>&1 ||
        fail "dpkg -i failed: $(tail -3 "$work/dpkg.txt")"
    site=$(cd "$root" && ls -d usr/lib/python3*/dist-packages | head -1)
    PYTHONPATH=$root/$site /usr/bin/python3 -c "
import sys, ssffilter
assert ssffilter.module_info().path.startswith('$root/'), ssffilter.module_info().path
assert ssffilter.__file__.startswith('$root/')
frame = ssffilter.read_frame(sys.argv[1], header=0)
assert len(frame) > 0
" "$sample" || fail "the installed Python package does not read $sample"
fi
echo "check_install: ok"
