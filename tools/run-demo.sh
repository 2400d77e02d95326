#!/usr/bin/env bash
# Installs what is missing, builds pathmere, lays out the bundled demo package under the
# build folder and runs pathmere inside it: the wizard when a display is there, otherwise
# a silent install ("/S"). Then says where the game went. The demo uses a prefix of its
# own under the build folder unless PATHMERE_PREFIX names one. Extra arguments go to
# pathmere.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

"$top/tools/install-deps.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j "$(nproc)" --target pathmere

package="$top/build/demo-package"
"$top/tools/make-demo-package.sh" "$package" "$top/build/src/buildpackage/pathmere/pathmere"

export PATHMERE_PREFIX=${PATHMERE_PREFIX:-$top/build/demo-prefix}
mode=()
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
    echo "No display: installing silently (/S)."
    mode=(/S)
fi

# Every install leaves "Unist.xml" in its folder; the newest ones after this mark are ours.
mark=$(mktemp)
trap 'rm -f -- "$mark"' EXIT
status=0
(cd "$package" && ./pathmere "${mode[@]}" "$@") || status=$?

# The prefix's drives are links; follow them, but not the one to the host's root.
found=0
for drive in "$PATHMERE_PREFIX"/dosdevices/?:; do
    [[ $(readlink -f -- "$drive") == / ]] && continue
    while IFS= read -r -d '' list; do
        echo "The game went to $(dirname -- "$list") (drive ${drive##*/})"
        found=1
    done < <(find -L "$drive/" -name Unist.xml -newer "$mark" -print0 2>/dev/null)
done
[[ $found == 1 ]] || echo "No game was installed (pathmere ended with status $status)."
exit "$status"
