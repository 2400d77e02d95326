# Shared by the GUI test drivers and tools/screenshots.sh: failing with what the program
# said and a screenshot, a private Xvfb, the program's output and windows, and reading the
# screen's pixels. The caller sets the scratch folder `work` (the program writes its output
# to $work/out and $work/err), `failure_shot` (the screenshot's file name) and optionally
# `fail_context`; find_window_named sets `window_x`/`window_y`, the window's top-left on
# the screen, which the pixel checks count from.

fail() {
    echo "FAIL${fail_context:+ ($fail_context)}: $*" >&2
    if [[ -f $work/out ]]; then
        echo "--- program output:" >&2
        cat "$work/out" >&2
        echo "--- program errors:" >&2
        cat "$work/err" >&2
    fi
    if [[ -n ${DISPLAY:-} ]] && import -silent -window root "$PWD/$failure_shot" 2>/dev/null; then
        echo "--- the screen at the failure: $PWD/$failure_shot" >&2
    fi
    exit 1
}

# Sends the sanitizer reports of every program started from here on to files in $work,
# keeping the options already set: on standard error a report can be lost, and its exit
# status can hide behind the one a scenario expects. The list of suppressions used, which a
# clean run prints too, stays out of them.
send_sanitizer_reports_to_work() {
    local name
    for name in ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS; do
        export "$name=${!name:+${!name}:}log_path=$work/sanitizer-report:print_suppressions=0"
    done
}

# Prints the reports that appeared in $work, if any, and then returns 1. The programs that
# may still write one must have ended.
check_sanitizer_reports() {
    local report status=0
    for report in "$work"/sanitizer-report.*; do
        [[ -f $report ]] || continue
        echo "FAIL${fail_context:+ ($fail_context)}: a sanitizer reported in a program" \
            "started by the test ($report):" >&2
        cat "$report" >&2
        status=1
    done
    return "$status"
}

# The programs started here get a scratch HOME; the caller's XDG folders would still take
# their menu entries and desktop launchers, and the installer's registry journal.
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_STATE_HOME

need() {
    command -v "$1" >/dev/null || fail "$1 is missing: run tools/install-deps.sh"
}

start_xvfb() {
    local screen=${1:-1280x800}
    # -displayfd picks a free display number itself, so parallel runs never collide.
    Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [[ -s $work/display ]] && break
        kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
        sleep 0.1
    done
    [[ -s $work/display ]] || fail "Xvfb did not report its display"
    export DISPLAY=":$(head -n 1 "$work/display")"
    unset WAYLAND_DISPLAY GDK_BACKEND
}

# Waits (up to $2 s, default 30) for a line of the program's output.
expect_line() {
    local tenths=$((${2:-30} * 10))
    for _ in $(seq "$tenths"); do
        grep -qxF "$1" "$work/out" && return 0
        sleep 0.1
    done
    fail "the program never printed '$1'"
}

# Waits (up to 20 s) for a window on the screen whose name matches the pattern $1 and sets
# window_id, window_x, window_y, window_width and window_height from it; $2 names it. The
# search asks again rather than waiting inside xdotool: a window that GTK destroys while
# xdotool looks at it ends xdotool with an X error.
find_window_named() {
    local X Y WIDTH HEIGHT SCREEN WINDOW
    window_id=
    for _ in $(seq 200); do
        window_id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) || true
        [[ -n $window_id ]] && break
        sleep 0.1
    done
    [[ -n $window_id ]] || fail "$2 never appeared"
    eval "$(xdotool getwindowgeometry --shell "$window_id")"
    window_x=$X
    window_y=$Y
    window_width=$WIDTH
    window_height=$HEIGHT
}

# A window's map state as xwininfo says it (IsViewable when it is on the screen).
map_state() {
    xwininfo -id "$1" | sed -n 's/^ *Map State: *//p'
}

# Waits (up to 10 s) for the window titled $1, which must be on the screen, and sets
# found_id to it; $2 says what it is. xdotool's search does not match Chinese titles: the
# tree lists them.
find_titled_window() {
    local line=
    for _ in $(seq 100); do
        line=$(xwininfo -root -tree | grep -F "\"$1\"") && break
        sleep 0.1
    done
    [[ -n $line ]] || fail "$2 never appeared"
    found_id=$(awk '{print $1}' <<<"$line")
    [[ $(map_state "$found_id") == IsViewable ]] || fail "$2 is not on the screen"
}

# The colour of one screen pixel as RRGGBB.
pixel() {
    import -silent -window root -crop "1x1+$1+$2" -depth 8 txt:- |
        grep -o '#[0-9A-Fa-f]\{6\}' | head -n 1 | tr -d '#'
}

# Whether colour $1 is within a few steps of $2 in every channel (both RRGGBB).
near() {
    local a=$1 b=$2 i
    for i in 0 2 4; do
        local d=$((16#${a:i:2} - 16#${b:i:2}))
        ((d >= -8 && d <= 8)) || return 1
    done
}

# Waits (up to 10 s) until the pixel at window point ($1, $2) shows colour $3 (or, with
# "not:", anything else); $4 says what is being looked at.
expect_pixel() {
    local x=$((window_x + $1)) y=$((window_y + $2)) want=$3 what=$4 negate=false seen=
    if [[ $want == not:* ]]; then
        negate=true
        want=${want#not:}
    fi
    for _ in $(seq 50); do
        seen=$(pixel "$x" "$y")
        if [[ -n $seen ]]; then
            if near "$seen" "$want"; then $negate || return 0; else $negate && return 0; fi
        fi
        sleep 0.2
    done
    fail "$what: the pixel at ($1, $2) of the window is #$seen, expected $3"
}
