#!/usr/bin/env bash
# Checks that the Windows layer's areas only reach down: each folder of src/platform may
# include headers of its own level or of a lower one, never of a higher one. Prints every
# include that breaks the order and exits 1 when there is one.
#
#   host < kernel < registry < gdi < user = backend < shell < backend/gtk
#
# The backend interface and the window layer are one level: each needs the other's types.
set -euo pipefail
platform=$(cd "$(dirname "${BASH_SOURCE[0]}")/../src/platform" && pwd)

level() {
    case $1 in
    win_types.h) echo 0 ;;
    host/*) echo 1 ;;
    kernel/*) echo 2 ;;
    registry/*) echo 3 ;;
    gdi/*) echo 4 ;;
    backend/gtk/*) echo 7 ;;
    user/* | backend/*) echo 5 ;;
    shell/*) echo 6 ;;
    windows.h) echo 8 ;; # the installer's own header, above all of the layer
    *) echo "unknown place in the layer: $1" >&2 && exit 2 ;;
    esac
}

broken=0
while IFS= read -r -d '' file; do
    from=${file#"$platform"/}
    from_level=$(level "$from")
    while IFS= read -r included; do
        to_level=$(level "$included")
        if ((to_level > from_level)); then
            echo "$from includes platform/$included, which is above it"
            broken=1
        fi
    done < <(sed -n 's|^#include "platform/\(.*\)"$|\1|p' "$file")
done < <(find "$platform" \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
exit "$broken"
