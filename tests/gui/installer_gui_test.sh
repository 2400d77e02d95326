#!/usr/bin/env bash
# Drives the real installer like a user would, on a private Xvfb screen of 1280 x 800, in a
# demo package of its own and a prefix of its own for each scenario.
#
#   installer_gui_test.sh <scenario> <pathmere> <make-demo-package.sh> <send_delete_window>
#
#   wizard     the loading box, then the welcome page centred with the game's name and
#              icon; a folder typed into the folder box and a click on the install button
#              install there through the progress page to the finished page, whose
#              "打开文件夹" opens the install folder and whose "启动游戏" ends the program
#   give-up    the close control asks; "放 弃" ends the program with nothing installed
#   confirm    the close control asks; "确 定" hides the window, installs into the default
#              folder and ends the program
#   minimise   the minimise control takes the window off the screen
#   drag       a press on empty background moves the window with the pointer
#   stray-keys keys typed before the folder box is clicked, or after a click elsewhere
#              has taken the focus from it, leave the proposed folder as it was
#   retry      an install that fails keeps " 重新安装" on the failed page; a click on it
#              starts the installer anew and ends this one
#   retry-package
#              the program outside the package, started with --package DIR (a path holding
#              "/S"), shows the wizard titled as its copy in DIR would be, and its retry
#              starts it anew with the same --package DIR
#   hidden-retry-fails
#              the close control's "确 定" installs out of sight; when that install fails
#              the window comes back on the failed page
#   close-while-installing
#              the window manager's close while the game archive is being extracted ends
#              the program at once, normally: status 0 and no crash dump
#   pick-folder
#              the browse button opens the folder picker "请选择文件夹" over the wizard with
#              the prefix's drives C: and D: but not Z: (the whole host), at the folder in
#              the box; cancelling changes nothing, and a folder chosen on drive D: goes
#              into the box as D:\... and is installed to
#   silent     "/S" alone shows the installing page, installs into the default folder and
#              closes the window by itself with status 0
#   silent-into-folder
#              "/S /LJ=C:\Games" installs into C:\Games with no window on the screen
#   silent-display-unreachable
#              "/S" alone where the display named cannot be opened installs without a
#              window and without a word, with status 0
#
# Needs Xvfb, xdotool, xev, xwininfo, 7z and ImageMagick (tools/install-deps.sh installs them).
set -euo pipefail

usage="usage: installer_gui_test.sh wizard|give-up|confirm|minimise|drag|stray-keys|retry|retry-package|hidden-retry-fails|close-while-installing|pick-folder|silent|silent-into-folder|silent-display-unreachable <pathmere> <make-demo-package.sh> <send_delete_window>"
scenario=${1:?$usage}
program=${2:?$usage}
make_package=${3:?$usage}
send_delete_window=${4:?$usage}

work=$(mktemp -d)
work=$(cd "$work" && pwd -P)
pids=()
xvfb_pid=
cleanup() {
    local status=$? pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    done
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
    check_sanitizer_reports || status=1
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT

fail_context=$scenario
failure_shot=installer_gui_failure.png
source "$(dirname "${BASH_SOURCE[0]}")/gui_test_lib.sh"
send_sanitizer_reports_to_work

# Waits (up to 30 s) for the program to end and checks its status.
expect_exit() {
    local want=$1 status=0
    for _ in $(seq 300); do
        kill -0 "$program_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$program_pid" 2>/dev/null && fail "the program did not end"
    wait "$program_pid" || status=$?
    [[ $status -eq $want ]] || fail "the program ended with status $status, expected $want"
}

click_window() {
    xdotool mousemove $((window_x + $1)) $((window_y + $2)) click 1
}

# The demo package in $work/package.
build_package() {
    "$make_package" "$work/package" "$program" >/dev/null || fail "the demo package was not built"
}

# Starts the package's installer with the arguments given.
launch_installer() {
    mkdir -p "$work/home" "$work/bin"
    # "打开文件夹" opens the folder with the desktop's opener: this one only writes down what
    # it was asked to open.
    cat >"$work/bin/xdg-open" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >>"$work/xdg-open.log"
EOF
    chmod +x "$work/bin/xdg-open"
    # The loading box lives for a moment only: the screen's own record of the windows made
    # and mapped catches it where a screenshot could not.
    xev -root -event substructure >"$work/xev" 2>&1 &
    pids+=($!)
    sleep 0.3 # xev has selected the root window's events
    # No session bus here: GTK's accessibility bridge and settings store stay out of it.
    HOME=$work/home GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 PATHMERE_PREFIX=$work/prefix \
        PATH="$work/bin:$PATH" "${installer:-$work/package/pathmere}" "$@" >"$work/out" \
        2>"$work/err" &
    program_pid=$!
    pids+=("$program_pid")
}

# The installer and its package, with the window found and placed in window_x, window_y.
start_installer() {
    build_package
    launch_installer
    find_window
    # The welcome page is drawn: the install button's blue.
    expect_pixel 517 84 2A77C5 "the install button"
}

find_window() {
    find_window_named '^Z:.*\\pathmere$' "the installer window"
    [[ "$window_width x $window_height" == "635 x 440" ]] ||
        fail "the window is ${window_width}x$window_height, not 635x440"
}

# The host folder behind a Windows folder of the prefix's drive C:.
drive_c() {
    echo "$work/prefix/drive_c/$1"
}

expect_game_in() {
    local folder=$1
    [[ -f $folder/说明.txt && -f $folder/config/settings.ini && -d $folder/存档 ]] ||
        fail "the game is not installed in $folder"
}

# xev's line for window $2 after an event named $1.
xev_event() {
    grep -A1 "^$1 event" "$work/xev" | grep -F "window $2"
}

wizard() {
    # The loading box: 125 x 45, centred, shown before the wizard and gone once it is up.
    local box
    box=$(grep -A1 '^CreateNotify event' "$work/xev" | grep -o 'window 0x[0-9a-f]*, ([-0-9]*,[-0-9]*), width 125, height 45' |
        grep -o '0x[0-9a-f]*' | head -n 1) || fail "no 125x45 loading box was made"
    xev_event ConfigureNotify "$box" | grep -q '(577,377), width 125, height 45' ||
        fail "the loading box was not centred at (577,377)"
    local order
    order=$(grep -A1 '^MapNotify event\|^DestroyNotify event' "$work/xev" |
        grep -o "window \($box\|$(printf '0x%x' "$window_id")\)" | sed 's/window //' | tr '\n' ' ')
    [[ $order == "$box $(printf '0x%x' "$window_id") "* ]] ||
        fail "the loading box was not mapped before the wizard (maps: $order)"
    for _ in $(seq 50); do
        grep -q "^DestroyNotify event" "$work/xev" && xev_event DestroyNotify "$box" >/dev/null && break
        sleep 0.2
    done
    xev_event DestroyNotify "$box" >/dev/null || fail "the loading box stayed after the wizard came"

    # Centred on the 1280 x 800 screen.
    [[ "$window_x,$window_y" == "322,180" ]] ||
        fail "the window is at $window_x,$window_y, expected 322,180"
    # The game's icon from the package, pixel for pixel at its place (60, 30).
    local x y want
    for x in 10 20 30; do
        for y in 10 20 30; do
            want=$(convert "$work/package/starminer.png" -crop "1x1+$x+$y" -depth 8 txt:- |
                grep -o '#[0-9A-Fa-f]\{6\}' | head -n 1 | tr -d '#')
            expect_pixel $((60 + x)) $((30 + y)) "$want" "the game's icon"
        done
    done
    # The game's name in its dark ink beside the icon; the badges under it.
    local ink
    ink=$(import -silent -window root -crop "200x30+$((window_x + 135))+$((window_y + 25))" \
        -depth 8 txt:- | grep -c '#121500') || true
    ((ink > 100)) || fail "the game's name is not drawn ($ink pixels of its ink)"
    expect_pixel 157 69 3AA33C "the no-virus badge"
    expect_pixel 334 131 FFFFFF "the folder box"

    hold_script_end
    click_window 334 131
    xdotool key ctrl+a
    xdotool type --delay 20 'C:\Games\Miner'
    click_window 517 84
    wait_for_script_end
    # The progress page: the bar (green), no install button, the game not finished yet.
    expect_pixel 300 270 2A782D "the progress bar"
    expect_pixel 517 84 F2F4F7 "where the install button was"
    grep -qxF "pathmere: message 2024" "$work/out" && fail "the install finished before the gate"
    touch "$work/gate.open"

    expect_line "pathmere: message 2024"
    expect_game_in "$(drive_c Games/Miner)"
    # The finished page: "启动游戏" and "打开文件夹" with its folder button.
    expect_pixel 380 270 not:F2F4F7 "the start-game button"
    expect_pixel 300 270 F2F4F7 "where the progress bar was"
    # The middle of the folder button, where the "打开文件夹" label's rectangle reaches too:
    # the button lies above the label and takes the press.
    click_window 341 291
    for _ in $(seq 100); do
        [[ -s $work/xdg-open.log ]] && break
        sleep 0.1
    done
    [[ -s $work/xdg-open.log ]] || fail "打开文件夹 started no xdg-open"
    local opened
    opened=$(cat "$work/xdg-open.log")
    [[ ${opened%/} == "$(drive_c Games/Miner)" ]] ||
        fail "xdg-open was asked for '$opened', not $(drive_c Games/Miner)"
    click_window 427 283 # 启动游戏 closes the wizard
    expect_exit 0
}

# The package's install script waits at its end until $work/gate.open exists, so that the
# progress page can be looked at.
hold_script_end() {
    cat >"$work/gate" <<EOF
#!/bin/sh
touch "$work/gate.reached"
for i in \$(seq 300); do [ -e "$work/gate.open" ] && exit 0; sleep 0.1; done
EOF
    chmod +x "$work/gate"
    # Only the first section runs: the gate goes in before the line that ends it.
    local script=$work/package/install.qz
    [[ $(tail -c 11 "$script") == $'inSection\r' ]] || fail "the demo script does not end its section"
    truncate -s -11 "$script"
    printf 'ExecWait "" "Z:%s" ""\r\ninSection\r\n' "${work//\//\\}\\gate" >>"$script"
}

wait_for_script_end() {
    for _ in $(seq 300); do
        [[ -e $work/gate.reached ]] && break
        sleep 0.1
    done
    [[ -e $work/gate.reached ]] || fail "the install never reached the end of its script"
}

# Clicks the close control and answers the question with the button at dialog point ($1, $2).
answer_close_question() {
    click_window 625 14
    find_titled_window 卸载提示 "the close question"
    local id=$found_id X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$id")"
    [[ "$WIDTH x $HEIGHT" == "374 x 153" ]] || fail "the close question is ${WIDTH}x$HEIGHT"
    # Centred over the wizard.
    [[ "$X,$Y" == "$((window_x + 130)),$((window_y + 143))" ]] ||
        fail "the close question is at $X,$Y, not centred over the wizard"
    xdotool mousemove $((X + $1)) $((Y + $2)) click 1
}

give_up() {
    answer_close_question 107 134 # 放 弃
    expect_exit 0
    [[ ! -e $(drive_c Game) ]] || fail "giving up installed something: $(ls "$(drive_c Game)")"
    grep -q "pathmere: message" "$work/out" && fail "giving up started an install"
    return 0
}

confirm() {
    answer_close_question 262 134 # 确 定
    expect_line "pathmere: message 2024"
    local state
    state=$(map_state "$window_id" 2>/dev/null) || state=gone
    [[ $state != IsViewable ]] || fail "the window stayed on the screen while installing"
    expect_exit 0
    expect_game_in "$(drive_c Game/星际矿工)"
}

minimise() {
    # This screen has no window manager to iconify the window: what the program can do is
    # ask for it, with the WM_CHANGE_STATE message that every window manager acts on.
    click_window 604 14
    local wid
    wid=$(printf '0x%x' "$window_id")
    for _ in $(seq 50); do
        [[ $(grep -A1 '^ClientMessage event' "$work/xev" | grep -A1 -F "window $wid," |
            grep -c '(WM_CHANGE_STATE)') -gt 0 ]] && return 0
        sleep 0.2
    done
    fail "the minimise control did not ask for the window to be iconified"
}

drag() {
    # Empty background between the folder box and the labels.
    xdotool mousemove $((window_x + 300)) $((window_y + 160)) mousedown 1
    sleep 0.5 # the press has gone through the program's loop
    xdotool mousemove_relative 30 20
    xdotool mousemove_relative 30 20
    xdotool mouseup 1
    local X Y WIDTH HEIGHT SCREEN WINDOW
    for _ in $(seq 50); do
        eval "$(xdotool getwindowgeometry --shell "$window_id")"
        [[ "$X,$Y" == "$((window_x + 60)),$((window_y + 40))" ]] && return 0
        sleep 0.2
    done
    fail "the dragged window is at $X,$Y, expected $((window_x + 60)),$((window_y + 40))"
}

stray_keys() {
    xdotool type --delay 20 'abc'
    # Into the box, then out of it again with a press on empty background.
    click_window 334 131
    click_window 300 200
    xdotool type --delay 20 'xyz'
    sleep 0.3
    click_window 517 84
    expect_line "pathmere: message 2024"
    expect_game_in "$(drive_c Game/星际矿工)"
}

# The failed page, with the retry button over the failure picture's frame.
expect_failed_page() {
    expect_line "pathmere: message 2025"
    # Left of its words: the retry button's blue.
    expect_pixel 462 84 2873BF "the retry button on the failed page"
    [[ $(map_state "$window_id") == IsViewable ]] || fail "the failed page is not on the screen"
}

# Fails the install of the package in $1 and clicks " 重新安装": this installer ends and a
# new one shows its window.
fail_and_retry() {
    rm "$1/#MORLAN#"
    click_window 517 84
    expect_failed_page
    # As a hand would, the pointer leaves the button and comes back to click it.
    xdotool mousemove 1 1
    sleep 0.3
    xdotool mousemove $((window_x + 517)) $((window_y + 84))
    sleep 0.3
    xdotool click 1
    expect_exit 0
    # The installer started anew: once this one has ended, a window of the same program
    # (the X server may give it the old window's id) belongs to the new one.
    local again=
    for _ in $(seq 100); do
        again=$(xdotool search --onlyvisible --name '^Z:.*\\pathmere$' | head -n 1) &&
            [[ -n $again ]] && break
        sleep 0.2
    done
    [[ -n $again ]] || fail "the installer did not start again"
}

retry() {
    fail_and_retry "$work/package"
    pkill -f "^$work/package/pathmere" || true
}

retry_package() {
    # Installed elsewhere and pointed at the package, whose path holds "/S" and a site's name.
    local dir=$work/Spiele/qrn_game
    "$make_package" "$dir" >/dev/null || fail "the demo package was not built"
    installer=$program launch_installer --package "$dir"
    find_window
    local title
    title=$(xdotool getwindowname "$window_id")
    [[ $title == "Z:${dir//\//\\}\\pathmere" ]] || fail "the window is titled $title"
    expect_pixel 517 84 2A77C5 "the install button"
    fail_and_retry "$dir"
    # The new installer is this program again, with the same package.
    local pid
    pid=$(pgrep -f -- "^$program --package $dir\$" | head -n 1) ||
        fail "the installer was not started again with --package"
    pids+=("$pid")
}

hidden_retry_fails() {
    rm "$work/package/#MORLAN#"
    answer_close_question 262 134 # 确 定
    expect_failed_page
    kill -0 "$program_pid" 2>/dev/null || fail "the program ended after its hidden retry failed"
}

close_while_installing() {
    # A game archive that takes seconds to extract: zeros stored with PPMd, which decodes
    # about as slowly as it encodes, in an archive of a few hundred kilobytes.
    head -c 512M /dev/zero | (cd "$work" && 7z a -bd -bso0 -si'big.bin' -m0=PPMd big.7z) ||
        fail "the large archive was not built"
    mv "$work/big.7z" "$work/package/#MORLAN#"
    click_window 517 84
    expect_line "pathmere: message 2026"
    "$send_delete_window" "$window_id" || fail "the close request was not sent"
    expect_exit 0
    grep -qxF "pathmere: message 2027" "$work/out" &&
        fail "the game archive was done before the window closed"
    [[ ! -e $work/package/pathmere.dmp ]] || fail "closing during the install left a crash dump"
}

# Clicks the browse button and waits for the folder picker, which must lie over the wizard;
# gives it the keyboard.
open_folder_picker() {
    # As a hand would, the pointer comes to the button from elsewhere.
    xdotool mousemove 1 1
    sleep 0.3
    xdotool mousemove $((window_x + 531)) $((window_y + 133))
    sleep 0.3
    xdotool click 1
    find_titled_window 请选择文件夹 "the folder picker titled 请选择文件夹"
    picker_id=$found_id
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$picker_id")"
    ((X >= window_x && Y >= window_y && X + WIDTH <= window_x + 635 &&
        Y + HEIGHT <= window_y + 440)) ||
        fail "the folder picker (${WIDTH}x$HEIGHT at $X,$Y) does not lie over the wizard"
    timeout 20 xdotool windowfocus --sync "$picker_id" || fail "the folder picker has no keyboard"
}

expect_picker_closed() {
    for _ in $(seq 50); do
        xwininfo -id "$picker_id" >/dev/null 2>&1 || return 0
        [[ $(map_state "$picker_id") == IsViewable ]] || return 0
        sleep 0.1
    done
    fail "the folder picker stayed open after $1"
}

pick_folder() {
    build_package
    # Drive D: besides the prefix's own C: and Z:.
    mkdir -p "$work/disk_d/Games/Old" "$work/prefix/dosdevices"
    ln -s "$work/disk_d" "$work/prefix/dosdevices/d:"
    launch_installer '/LJ=D:\Games' # the box holds D:\Games\星际矿工, which does not exist yet
    find_window
    expect_pixel 517 84 2A77C5 "the install button"

    open_folder_picker
    xdotool key Escape
    expect_picker_closed "Escape"

    # The tree shows the drives C: and D:, D: opened down to the box's nearest existing
    # folder, D:\Games, which is selected. The keys walk it: C:, D:, D:\Games, and Down
    # once more stays there unless a drive follows; then into D:\Games\Old. Had the picker
    # opened elsewhere, left out C: or listed Z:, they would end on another folder.
    open_folder_picker
    local key
    for key in Home Down Down Down Right Right; do
        xdotool key "$key"
        sleep 0.1
    done
    xdotool key Return
    expect_picker_closed "Return"

    click_window 517 84
    expect_line "pathmere: message 2024"
    expect_game_in "$work/disk_d/Games/Old"
    # The folder the box held, as the install recorded it: on drive D:, not Z:.
    grep -qxF '"InstallPath"="D:\\Games\\Old"' "$work/prefix/system.reg" ||
        fail "the install folder was recorded as $(grep -F InstallPath "$work/prefix/system.reg")"
}

# "/S" alone: the window comes up on the installing page and goes by itself at the end.
silent() {
    build_package
    hold_script_end
    launch_installer /S
    find_window
    wait_for_script_end
    # The installing page: the bar's track at its right end (the fill stops at 95 before the
    # end), and no install button.
    expect_pixel 600 270 5F6B78 "the progress bar's track"
    expect_pixel 517 84 F2F4F7 "where the install button was"
    touch "$work/gate.open"
    expect_exit 0
    expect_game_in "$(drive_c Game/星际矿工)"
}

silent_into_folder() {
    build_package
    launch_installer /S '/LJ=C:\Games'
    expect_exit 0
    expect_game_in "$(drive_c Games/星际矿工)"
    # The screen's record of the whole run: no window of the installer was ever mapped.
    if grep -q '^MapNotify event' "$work/xev"; then
        fail "a silent install into a given folder mapped a window"
    fi
}

silent_display_unreachable() {
    build_package
    DISPLAY=:no-such-display launch_installer /S
    expect_exit 0
    expect_game_in "$(drive_c Game/星际矿工)"
    # (A sanitizer build may add its own summary to standard error.)
    if grep -E 'display|Gtk|Gdk|pathmere:' "$work/err"; then
        fail "the silent install complained about the display"
    fi
}

for tool in Xvfb xdotool xev xwininfo xprop import convert 7z; do
    need "$tool"
done
start_xvfb
xdotool mousemove 1 1 # away from where the window will be
# These scenarios start the installer with arguments or a prefix of their own.
case $scenario in
pick-folder | retry-package | silent | silent-into-folder | silent-display-unreachable) ;;
*) start_installer ;;
esac
case $scenario in
wizard) wizard ;;
give-up) give_up ;;
confirm) confirm ;;
minimise) minimise ;;
drag) drag ;;
stray-keys) stray_keys ;;
retry) retry ;;
retry-package) retry_package ;;
hidden-retry-fails) hidden_retry_fails ;;
close-while-installing) close_while_installing ;;
pick-folder) pick_folder ;;
silent) silent ;;
silent-into-folder) silent_into_folder ;;
silent-display-unreachable) silent_display_unreachable ;;
*) fail "unknown scenario $scenario" ;;
esac
echo "PASS: $scenario"
