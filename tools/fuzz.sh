#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs one of them, or all of them as many at a time
# as there are cores, for a number of seconds (60 unless told) on a copy of its seed
# corpus. Inputs that crash a target are kept in tests/fuzz/findings/<target>/, to be
# checked in as regression inputs once mended.
#   tools/fuzz.sh [target] [seconds]     e.g. tools/fuzz.sh hive 600
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$top/build-fuzz
seconds=${2:-60}

all=()
for source in "$top"/tests/fuzz/fuzz_*.cpp; do
    name=$(basename "$source" .cpp)
    all+=("${name#fuzz_}")
done
targets=("${all[@]}")
if [[ $# -ge 1 && $1 != all ]]; then
    [[ -f $top/tests/fuzz/fuzz_$1.cpp ]] || { echo "no fuzz target '$1' (${all[*]})" >&2; exit 2; }
    targets=("$1")
fi

CC=clang-16 CXX=clang++-16 cmake -S "$top" -B "$build" -DPATHMERE_FUZZ=ON \
    -DPATHMERE_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

# Stacks with file names and lines.
export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer || true)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One target's run, its output in its own log.
run_target() {
    local target=$1
    local findings=$top/tests/fuzz/findings/$target
    mkdir -p "$findings" "$work/$target"
    # Earlier findings join the seeds, so that a fault that came back shows at once.
    cp "$top/tests/fuzz/corpus/$target"/* "$work/$target/"
    find "$findings" -maxdepth 1 -type f -exec cp {} "$work/$target/" \;
    # A target's own libFuzzer options, one a line, in tests/fuzz/fuzz_<target>.options.
    local options=()
    if [[ -f $top/tests/fuzz/fuzz_$target.options ]]; then
        mapfile -t options < <(grep -v -e '^#' -e '^[[:space:]]*$' "$top/tests/fuzz/fuzz_$target.options")
    fi
    "$build/tests/fuzz/fuzz_$target" "${options[@]}" -max_total_time="$seconds" \
        -print_final_stats=1 -artifact_prefix="$findings/" "$work/$target" >"$work/$target.log" 2>&1
}

# The targets run side by side, one a core.
echo "== ${targets[*]}: ${seconds}s each, $(nproc) at a time"
declare -A pids
for target in "${targets[@]}"; do
    while (($(jobs -rp | wc -l) >= $(nproc))); do
        wait -n || true
    done
    run_target "$target" &
    pids[$target]=$!
done
status=0
for target in "${targets[@]}"; do
    if wait "${pids[$target]}"; then
        runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/$target.log" | grep -o '[0-9]*$' || true)
        edges=$(grep -o 'cov: [0-9]*' "$work/$target.log" | tail -1 | grep -o '[0-9]*$' || true)
        echo "fuzz_$target: ${runs:-?} runs, ${edges:-?} edges, no finding"
    else
        tail -n 60 "$work/$target.log" >&2
        echo "fuzz_$target found a fault: see $top/tests/fuzz/findings/$target" >&2
        status=1
    fi
done
exit $status
