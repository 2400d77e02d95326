# Shared by the GUI test drivers: failing with what the program said and a screenshot, a
# private Xvfb, and reading its pixels. The caller sets the scratch folder `work`,
# `failure_shot` (the screenshot's file name), optionally `fail_context`, and
# `window_x`/`window_y`, the window's top-left on the screen.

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
