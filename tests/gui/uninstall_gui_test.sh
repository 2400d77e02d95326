#!/usr/bin/env bash
# pathmere-uninstall's question on a private Xvfb screen, with the demo installed silently
# into a prefix of its own:
#
#   uninstall_gui_test.sh <scenario> <pathmere> <pathmere-uninstall> <make-demo-package.sh>
#
#   give-up  the question "卸载提示" names the game; "放 弃" keeps it, with status 1
#   confirm  "确 定" removes the game and its records, with status 0
set -euo pipefail

scenario=$1
program=$2
uninstaller=$3
make_package=$4

work=$(mktemp -d)
work=$(cd "$work" && pwd -P)
xvfb_pid=
uninstaller_pid=
cleanup() {
    local status=$?
    [[ -n $uninstaller_pid ]] && kill "$uninstaller_pid" 2>/dev/null || true
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
    check_sanitizer_reports || status=1
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT

fail_context=$scenario
failure_shot=uninstall_gui_failure.png
source "$(dirname "${BASH_SOURCE[0]}")/gui_test_lib.sh"
send_sanitizer_reports_to_work
need Xvfb
need xdotool
need xwininfo

export PATHMERE_PREFIX=$work/prefix HOME=$work/home XDG_DATA_HOME=$work/home/data \
    XDG_CONFIG_HOME=$work/home/config
mkdir -p "$HOME"
"$make_package" "$work/package" "$program" >/dev/null || fail "the demo package was not built"
(cd "$work/package" && env -u DISPLAY -u WAYLAND_DISPLAY ./pathmere /S '/LJ=C:\Games' \
    >"$work/install.out" 2>&1) || fail "the demo did not install: $(cat "$work/install.out")"
game=$work/prefix/drive_c/Games/星际矿工
[[ -f $game/Unist.xml ]] || fail "the demo installed no Unist.xml"

start_xvfb 1280x800
GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 "$uninstaller" 星际矿工 >"$work/out" 2>"$work/err" &
uninstaller_pid=$!

# Waits (up to 30 s: the tool starts GTK first) until the question is on the screen.
found_id=
for _ in $(seq 300); do
    line=$(xwininfo -root -tree | grep -F '"卸载提示"') &&
        [[ $(map_state "$(awk '{print $1}' <<<"$line")") == IsViewable ]] &&
        found_id=$(awk '{print $1}' <<<"$line") && break
    sleep 0.1
done
[[ -n $found_id ]] || fail "the question never appeared"
eval "$(xdotool getwindowgeometry --shell "$found_id")"
[[ "$WIDTH x $HEIGHT" == "374 x 153" ]] || fail "the question is ${WIDTH}x$HEIGHT"

# Waits (up to 30 s) for the tool to end and checks its status.
expect_exit() {
    local status=0
    for _ in $(seq 300); do
        kill -0 "$uninstaller_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$uninstaller_pid" 2>/dev/null && fail "the tool did not end"
    wait "$uninstaller_pid" || status=$?
    uninstaller_pid=
    [[ $status -eq $1 ]] || fail "the tool ended with status $status, expected $1"
}

case $scenario in
give-up)
    xdotool mousemove $((X + 107)) $((Y + 134)) click 1
    expect_exit 1
    [[ -f $game/Unist.xml && -f $game/说明.txt ]] || fail "giving up removed the game"
    ;;
confirm)
    xdotool mousemove $((X + 262)) $((Y + 134)) click 1
    expect_exit 0
    [[ ! -e $game ]] || fail "the game is still there: $(ls "$game")"
    "$uninstaller" --list | grep -qF 星际矿工 && fail "the game is still listed"
    ;;
*) fail "unknown scenario $scenario" ;;
esac
echo "PASS: $scenario"
