#!/usr/bin/env bash
# The tools as a user meets them beyond their output: each manual page
# holds every option its --help lists, the bash completion completes
# options, formats and file names from the built tools, and every tool's
# usage errors start with its own name.
#
#   manual_test.sh BIN_DIR MAN_DIR COMPLETION_FILE
set -uo pipefail
bin=$1 man=$2 completion=$3
failures=0
fail() { echo "manual_test: $*" >&2; failures=$((failures + 1)); }
tools=(ssfcat ssfgen ssfdump)
[ -x "$bin/ssfview" ] && tools+=(ssfview)

# The page's text without roff's escapes and fonts.
page_text() { sed -e 's/\\-/-/g' -e 's/\\f[BRIP]//g' "$man/$1.1"; }

for tool in "${tools[@]}"; do
    [ -s "$man/$tool.1" ] || { fail "no manual page for $tool"; continue; }
    grep -q "^\.TH ${tool^^} \"1\"" "$man/$tool.1" || fail "$tool.1 has no title line"
    text=$(page_text "$tool")
    grep -q "^$tool \\\\- " "$man/$tool.1" || fail "$tool.1 names no summary"
    for option in $("$bin/$tool" --help 2>&1 | grep -oE '(^|[][ ,])--[a-z0-9][-a-z0-9]*' |
                    sed 's/^[][ ,]//' | sort -u); do
        grep -qe "$option" <<< "$text" || fail "$tool.1 lacks $option"
    done
done
text=$(page_text ssfcat)
grep -q '^.B ssfcat --header-row 1 -o archive.db -r archive/$' <<< "$text" ||
    fail "ssfcat.1 has no examples"
# Every format of the descriptors, as --list-formats names them.
formats=$("$bin/ssfcat" --list-formats | cut -d' ' -f1)
[ -n "$formats" ] || fail "ssfcat --list-formats names no format"
for format in $formats; do
    grep -qw "$format" <<< "$text" || fail "ssfcat.1 does not name $format"
done

# Completion, as bash-completion runs it: COMP_WORDS and COMP_CWORD set,
# the function called, COMPREPLY read.
complete_words() {
    (
        cd "$work" || exit 1
        PATH=$bin:$PATH
        # shellcheck disable=SC1090
        source "$completion"
        COMP_WORDS=("$@")
        COMP_CWORD=$(($# - 1))
        _ssf_complete
        printf '%s\n' "${COMPREPLY[@]}" | sort
    )
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/quarter.ssf" "$work/query.txt"
expect() {
    local want=$1; shift
    local got
    got=$(complete_words "$@" | paste -sd' ')
    [ "$got" = "$want" ] || fail "completing '$*': got '$got', want '$want'"
}
expect "--format --formula-guard" ssfcat --for
expect "--header --header-row" ssfcat --header
expect "$(sort <<< "$formats" | paste -sd' ')" ssfcat --format ""
expect "table tsv" ssfcat -o x --format t
expect "plain" ssfcat --values p
expect "utf-8" ssfcat --encoding u
expect "quarter.ssf query.txt" ssfcat qu
expect "" ssfcat --rows ""
expect "--preset" ssfgen --pre
expect "always auto" ssfcat --color a
expect "dates" ssfgen --mix d
expect "early late" ssfgen --layout ""
expect "damaged-midway showcase" ssfgen --preset ""
expect "" ssfgen --cols ""
expect "" ssfgen --seed ""
expect "csv" ssfcat --format = cs
expect "$(sort <<< "$formats" | paste -sd' ')" ssfcat --format =
expect "--module" ssfdump --mod
[ -x "$bin/ssfview" ] && expect "--port" ssfview --por
[ -x "$bin/ssfview" ] && expect "" ssfview --readers ""
[ -x "$bin/ssfview" ] && expect "" ssfview --allow-host ""
grep -q "^complete .* ssfcat ssfview ssfgen ssfdump$" "$completion" ||
    fail "the completion does not register every tool"

# Usage errors name their tool on their first line, and exit 2.
for tool in "${tools[@]}"; do
    err=$("$bin/$tool" --no-such-option 2>&1 > /dev/null)
    code=$?
    [ "$code" -eq 2 ] || fail "$tool --no-such-option exited $code"
    [[ $err == "$tool: "* ]] || fail "$tool's usage error does not start with its name: $err"
done

[ "$failures" -eq 0 ] && echo "manual_test: ok"
exit $((failures > 0))
