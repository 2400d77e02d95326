#!/usr/bin/env bash
# Takes the README's pictures of the wizard: the real program in the bundled demo package,
# on a private Xvfb screen, one fresh package and prefix for each picture.
#
#   tools/screenshots.sh [pathmere] [folder]
#
# pathmere defaults to build/src/buildpackage/pathmere/pathmere (built when missing), the
# folder to docs/screenshots. Writes welcome.png, close-question.png, installing.png,
# finished.png and failed.png, each the wizard's 635 x 440 pixels.
# Needs Xvfb, xdotool, xwininfo, 7z and ImageMagick (tools/install-deps.sh installs them).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
program=${1:-$top/build/src/buildpackage/pathmere/pathmere}
output=${2:-$top/docs/screenshots}
make_package=$top/tools/make-demo-package.sh

if [[ ! -x $program ]]; then
    cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$top/build" -j "$(nproc)" --target pathmere
fi
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
mkdir -p "$output"
output=$(cd "$output" && pwd)

work=$(mktemp -d)
program_pid=
xvfb_pid=
cleanup() {
    [[ -n $program_pid ]] && kill "$program_pid" 2>/dev/null || true
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

failure_shot=screenshots_failure.png
source "$top/tests/gui/gui_test_lib.sh"
for tool in Xvfb xdotool xwininfo import 7z; do need "$tool"; done
start_xvfb 1024x640

# A fresh package and prefix, the installer started in it and its window found.
start() {
    pkill -f "^$work/package/pathmere" 2>/dev/null || true
    rm -rf "$work/package" "$work/prefix" "$work/home"
    mkdir -p "$work/home"
    "$make_package" "$work/package" "$program" >/dev/null || fail "the demo package was not built"
    "${prepare[@]}"
    HOME=$work/home GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 PATHMERE_PREFIX=$work/prefix \
        "$work/package/pathmere" >"$work/out" 2>"$work/err" &
    program_pid=$!
    find_window_named '^Z:.*\\pathmere$' "the installer window"
    expect_pixel 517 84 2A77C5 "the install button"
}

click() {
    xdotool mousemove $((window_x + $1)) $((window_y + $2))
    sleep 0.2
    xdotool click 1
}

shoot() {
    # The pointer off the window, so that no button shows its hover look.
    xdotool mousemove 0 0
    sleep 0.5
    import -silent -window root -crop "635x440+$window_x+$window_y" +repage \
        "$output/$1.png"
    echo "wrote $output/$1.png"
}

nothing() { :; }
# A game archive that takes seconds to extract: zeros stored with PPMd, which decodes
# about as slowly as it encodes.
slow_archive() {
    head -c 768M /dev/zero | (cd "$work" && 7z a -bd -bso0 -si'data.bin' -m0=PPMd slow.7z)
    mv "$work/slow.7z" "$work/package/#MORLAN#"
}
no_archive() { rm "$work/package/#MORLAN#"; }

prepare=(nothing)
start
shoot welcome
click 625 14 # the close control
find_titled_window 卸载提示 "the close question"
shoot close-question

prepare=(slow_archive)
start
click 517 84
expect_line "pathmere: message 2026" 60
sleep 1.5
shoot installing

prepare=(nothing)
start
click 517 84
expect_line "pathmere: message 2024" 60
sleep 1
shoot finished

prepare=(no_archive)
start
click 517 84
expect_line "pathmere: message 2025" 60
sleep 1
shoot failed
