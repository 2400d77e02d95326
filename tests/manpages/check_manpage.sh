#!/usr/bin/env bash
# Checks one manual page against its program: groff and man render it without a single
# warning, its title line carries the project's version, and every option the program's
# own --help lists (the long "--name" options, and the "/X" switches of its usage's
# brackets) is named in the page.
# Usage: check_manpage.sh PAGE PROGRAM VERSION
set -uo pipefail

page=$1
program=$2
version=$3
failed=0

fail() {
    echo "FAIL: $page: $*"
    failed=1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for tool in groff man; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
done

# Rendering: any diagnostic at all is a fault in the page.
export LC_ALL=C.UTF-8
groff -ww -b -z -man -Tutf8 "$page" 2>"$work/groff.err"
[[ -s $work/groff.err ]] && fail "groff -ww reports:" && cat "$work/groff.err"
MANWIDTH=80 MANROFFSEQ= man --warnings=w -l "$page" >"$work/page.txt" 2>"$work/man.err"
[[ -s $work/man.err ]] && fail "man --warnings reports:" && cat "$work/man.err"
[[ -s $work/page.txt ]] || fail "man renders nothing"

grep -qE "^\.TH .*\"pathmere $version\"" "$page" ||
    fail "its .TH line does not name version $version"

# The program runs in a scratch home without a display, so that whatever it does instead
# of printing its help cannot reach the real user's files or open a window.
mkdir -p "$work/home"
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" XDG_DATA_HOME="$work/home/data" \
    XDG_CONFIG_HOME="$work/home/config" XDG_STATE_HOME="$work/home/state" \
    XDG_CACHE_HOME="$work/home/cache" PATHMERE_PREFIX="$work/prefix" PATHMERE_DESKTOP=0 \
    timeout 60 "$program" --help </dev/null >"$work/help.txt" 2>"$work/help.err"
status=$?
if [[ $status -ne 0 || ! -s $work/help.txt ]]; then
    fail "\"$(basename "$program") --help\" exited with $status and printed no usage:"
    cat "$work/help.txt" "$work/help.err"
fi

# The page's text with the roff escapes of dashes, backslashes, fonts and zero-width
# breaks undone, so that "\-\-list" reads as "--list".
sed -e 's/\\-/-/g' -e 's/\\e/\\/g' -e 's/\\f[BIRP]//g' -e 's/\\&//g' "$page" >"$work/page.src"

{
    grep -oE -- '--[a-z][a-z0-9-]*' "$work/help.txt"
    grep -oE '\[[^]]*\]' "$work/help.txt" |
        grep -oE '(^|[[ |])/[A-Za-z?][A-Za-z0-9]*(:[0-9]+|=)?' | sed 's/^[[ |]//'
} | sort -u >"$work/options.txt"

while read -r option; do
    pattern=$(printf '%s' "$option" | sed 's/[][\.*^$?+(){}|/]/\\&/g')
    # An option ending in "=" runs into its argument; any other one ends where a name ends.
    after='($|[^A-Za-z0-9-])'
    [[ $option == *= ]] && after=''
    grep -qE -- "(^|[^A-Za-z0-9-])$pattern$after" "$work/page.src" ||
        fail "$option, which \"$(basename "$program") --help\" lists, is not documented"
done <"$work/options.txt"

[[ -s $work/options.txt ]] && echo "options checked: $(tr '\n' ' ' <"$work/options.txt")"
exit $failed
