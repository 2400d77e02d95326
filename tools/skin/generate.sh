#!/usr/bin/env bash
# Redraws the installer's skin into assets/skin/. Needs cairo, pango, libpng and the
# WenQuanYi Micro Hei font (tools/install-deps.sh installs them).
# Usage: tools/skin/generate.sh [build folder]   (default: build-skin in the repository)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${1:-$repo/build-skin}

if ! fc-list "WenQuanYi Micro Hei" | grep -q .; then
    echo "The font WenQuanYi Micro Hei is missing (Debian package fonts-wqy-microhei)." >&2
    exit 1
fi

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2
mkdir -p "$repo/assets/skin"
"$build/generate_skin" "$repo/assets/skin"
echo "Wrote $(ls "$repo/assets/skin" | wc -l) pictures to $repo/assets/skin"
