#!/usr/bin/env bash
# Drives toolkit_window_demo like a user would, on a private Xvfb screen of 1024 x 768.
#
#   run_gui_test.sh window <toolkit_window_demo>
#       The window appears centred, with rounded corners, its icon and a red button; it can
#       be dragged by its background; the button turns blue under the pointer; text typed into the edit box reaches the program; a message
#       box and the folder picker open modally and answer what the user chose; a click on
#       the button makes it print "clicked" and exit 0.
#   run_gui_test.sh without-display <toolkit_window_demo>
#       With no display at all, a program that never shows a window runs its message loop,
#       and one that shows a window says "pathmere: cannot open display" and exits 1.
#   run_gui_test.sh under-display <program> [<argument>...]
#       Runs a test program on a private Xvfb screen; passes when it does.
#
# Needs Xvfb, xdotool, xprop and ImageMagick's import (tools/install-deps.sh installs them).
set -euo pipefail

usage="usage: run_gui_test.sh window|without-display|under-display <program> [<argument>...]"
mode=${1:?$usage}
program=${2:?$usage}
arguments=("${@:3}")

work=$(mktemp -d)
demo_pid=
xvfb_pid=
cleanup() {
    local status=$?
    [[ -n $demo_pid ]] && kill "$demo_pid" 2>/dev/null && wait "$demo_pid" 2>/dev/null || true
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
    check_sanitizer_reports || status=1
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT

failure_shot=gui_test_failure.png
source "$(dirname "${BASH_SOURCE[0]}")/gui_test_lib.sh"
send_sanitizer_reports_to_work

without_display() {
    local output errors status
    output=$(env -u DISPLAY -u WAYLAND_DISPLAY -u GDK_BACKEND "$program" --never-show) ||
        fail "a program that shows no window failed without a display: $output"
    # Centred on the 1920 x 1080 screen that stands in when there is none.
    [[ $output == $'moved: 810,440\nloop ran' ]] ||
        fail "without a display, the program printed '$output'"

    set +e
    errors=$(env -u DISPLAY -u WAYLAND_DISPLAY -u GDK_BACKEND "$program" 2>&1 >/dev/null)
    status=$?
    set -e
    [[ $status -eq 1 ]] || fail "showing a window without a display ended with $status, not 1"
    [[ $errors == "pathmere: cannot open display" ]] ||
        fail "showing a window without a display printed '$errors'"
    echo "PASS: without a display"
}

# Waits for a window named like $1 and gives it the keyboard.
wait_for_window() {
    local id
    id=$(timeout 20 xdotool search --sync --onlyvisible --name "$1" | head -n 1) ||
        fail "no window named $1 appeared"
    timeout 20 xdotool windowfocus --sync "$id" || fail "the window $1 did not take the keyboard"
}

window() {
    need xdotool
    need xprop
    need import
    need Xvfb
    start_xvfb 1024x768
    xdotool mousemove 1 1 # away from where the window will be

    # A home of its own: GTK keeps its recent files there instead of in the user's.
    mkdir "$work/home"
    # No session bus here: GTK's accessibility bridge and settings store stay out of it.
    HOME=$work/home GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 PATHMERE_PREFIX=$work/prefix \
        "$program" >"$work/out" 2>"$work/err" &
    demo_pid=$!
    find_window_named '^toolkit window demo$' "the window"
    # Placed through GetSystemMetrics, which must have seen the real screen.
    [[ "$window_x,$window_y,$window_width,$window_height" == "362,284,300,200" ]] ||
        fail "the window is at $window_x,$window_y size ${window_width}x$window_height," \
            "expected 362,284 size 300x200"

    local red=FF0000 blue=0000FF green=00A000 white=FFFFFF
    expect_pixel 150 145 $red "the button before the pointer comes"
    expect_pixel 150 190 $green "the window's background"
    expect_pixel 0 0 not:$green "the rounded corner"
    expect_pixel 275 42 $white "the edit box"
    xprop -id "$window_id" _NET_WM_ICON | grep -q 'Icon (' || fail "the window has no icon"

    # Dragged by the background: the window manager's move, reported back as WM_MOVE.
    xdotool mousemove $((window_x + 150)) $((window_y + 100)) mousedown 1
    expect_line "dragging" # the press has gone through the program's loop
    xdotool mousemove_relative 10 10
    xdotool mousemove_relative 20 10
    xdotool mouseup 1
    expect_line "moved: 392,304"
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$window_id")"
    [[ "$X,$Y" == "392,304" ]] || fail "the dragged window is at $X,$Y, expected 392,304"
    window_x=$X
    window_y=$Y

    xdotool mousemove $((window_x + 150)) $((window_y + 145))
    expect_pixel 150 145 $blue "the button under the pointer"
    xdotool mousemove $((window_x + 150)) $((window_y + 100))
    expect_pixel 150 145 $red "the button after the pointer left"

    xdotool mousemove $((window_x + 100)) $((window_y + 42)) click 1
    wait_for_window '^toolkit window demo$'
    xdotool type --delay 30 'hello'
    expect_line "text: hello"

    # Right clicks on the background open the dialogs; keys answer them.
    xdotool mousemove $((window_x + 50)) $((window_y + 100)) click 3
    wait_for_window '^demo question$'
    xdotool key alt+n
    expect_line "message box: 7" # IDNO, not the default button

    xdotool mousemove $((window_x + 250)) $((window_y + 100)) click 3
    wait_for_window '^pick a folder$'
    xdotool key Return # the first of the prefix's drives, selected when nothing else is
    expect_line 'folder: C:\'
    xdotool mousemove $((window_x + 250)) $((window_y + 100)) click 3
    wait_for_window '^pick a folder$'
    xdotool key Escape
    expect_line "folder: none"

    xdotool mousemove $((window_x + 150)) $((window_y + 145)) click 1
    local status=0
    wait "$demo_pid" || status=$?
    demo_pid=
    [[ $status -eq 0 ]] || fail "the program ended with status $status after the click"
    expect_line "clicked"
    echo "PASS: the toolkit window"
}

under_display() {
    need Xvfb
    start_xvfb
    # No session bus here: GTK's accessibility bridge and settings store stay out of it.
    HOME=$work GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 "$program" "${arguments[@]}" ||
        fail "$program failed on the display"
}

case $mode in
window) window ;;
under-display) under_display ;;
without-display) without_display ;;
*) fail "unknown mode $mode" ;;
esac
