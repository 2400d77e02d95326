#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test three times: a plain build, one
# under AddressSanitizer and UndefinedBehaviorSanitizer, and one under ThreadSanitizer; then
# runs each fuzz target for a minute.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc)

"$top/tools/install-deps.sh"

run_suite() {
    local folder=$1
    shift
    cmake -S "$top" -B "$folder" "$@" >/dev/null
    cmake --build "$folder" -j "$jobs"
    ctest --test-dir "$folder" --output-on-failure -j "$jobs"
}

echo "== plain build"
run_suite "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== ASan + UBSan build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
    run_suite "$top/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DPATHMERE_SANITIZE=ON
echo "== ThreadSanitizer build"
# The first race stops the program with status 66; the suppressions name libraries we do
# not build, never our own code.
tsan_options=halt_on_error=1:exitcode=66:second_deadlock_stack=1
TSAN_OPTIONS=$tsan_options:suppressions=$top/tests/tsan-suppressions.txt \
    run_suite "$top/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPATHMERE_TSAN=ON
echo "== fuzz targets"
"$top/tools/fuzz.sh" all 60
