#!/usr/bin/env bash
# Crashes a running installer from outside: pathmere, its window up on a private Xvfb
# screen, gets SIGSEGV. It must die of it without a core file and leave "pathmere.dmp"
# next to itself, in place of an older one, that lldb opens with the crashed thread
# stopped by that signal and a symbolised backtrace.
#
#   crash_installer.sh <pathmere>
#
# Needs Xvfb, xdotool and lldb (tools/install-deps.sh installs them).
set -euo pipefail

program=${1:?usage: crash_installer.sh <pathmere>}

work=$(mktemp -d)
pid=
xvfb_pid=
cleanup() {
    [[ -n $pid ]] && kill -9 "$pid" 2>/dev/null || true
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    [[ -f $work/out ]] && cat "$work/out" >&2
    exit 1
}

for tool in Xvfb xdotool lldb; do
    command -v "$tool" >/dev/null || fail "$tool is missing: run tools/install-deps.sh"
done

# Xvfb names the display it took through the pipe once it is ready for clients.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
read -r number <"$work/display" || fail "Xvfb did not start"
export DISPLAY=":$number"
unset WAYLAND_DISPLAY GDK_BACKEND

cp "$program" "$work/pathmere"
head -c 1000000 /dev/zero >"$work/pathmere.dmp"
export PATHMERE_PREFIX=$work/prefix
# The sanitizer's own handlers would get in first.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0:handle_abort=0:handle_sigbus=0
cd "$work"
# Core files as far as the hard limit allows, so that one would show.
ulimit -S -c "$(ulimit -H -c)"

./pathmere >"$work/out" 2>&1 &
pid=$!
# Its window on screen means the installer is up and waiting for the user.
xdotool search --sync --onlyvisible --pid "$pid" >/dev/null
kill -SEGV "$pid"
set +e
wait "$pid"
status=$?
set -e
pid=

[[ $status -eq $((128 + 11)) ]] || fail "the installer ended with status $status, not by SIGSEGV"
compgen -G "core*" >/dev/null && fail "a core file was written: $(ls core*)"
[[ $(head -c 4 pathmere.dmp) == MDMP ]] || fail "pathmere.dmp is not a minidump"
size=$(stat -c %s pathmere.dmp)
((size < 1000000)) || fail "the older dump was not replaced ($size bytes)"

report=$(lldb --batch -o "target create pathmere --core pathmere.dmp" -o "thread list" -o bt 2>&1)
[[ $report == *"stop reason = signal SIGSEGV"* ]] || fail "lldb saw no SIGSEGV: $report"
# Whichever thread took the signal waits in the C library, and lldb names where.
[[ $report == *'libc.so.6`'* ]] || fail "lldb gave no symbolised backtrace: $report"
echo "PASS: the crashed installer left a $size-byte pathmere.dmp that lldb opens"
