#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: a plain build and one
# under AddressSanitizer and UndefinedBehaviorSanitizer.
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
