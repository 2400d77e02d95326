#!/usr/bin/env bash
# Installs what is missing, builds pathmere, lays out the bundled demo package under the
# build folder and starts pathmere inside it. The demo uses a prefix of its own under
# the build folder unless PATHMERE_PREFIX names one.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

"$top/tools/install-deps.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j "$(nproc)" --target pathmere

package="$top/build/demo-package"
"$top/tools/make-demo-package.sh" "$package" "$top/build/src/buildpackage/pathmere/pathmere"

export PATHMERE_PREFIX=${PATHMERE_PREFIX:-$top/build/demo-prefix}
cd "$package"
exec ./pathmere "$@"
