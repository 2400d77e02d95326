#!/usr/bin/env bash
# Builds the demo game package "星际矿工" (Star Miner) from assets/demo/:
#
#   tools/make-demo-package.sh <output-folder> [<pathmere-executable>]
#
# The output folder is replaced by a complete package folder:
#
#   pathmere        the installer, when its path is given
#   package.dat     marker file: [info] mark, name       UTF-16LE with BOM, CRLF
#   gametarvel.dat  [main] GameName, FileName, ...        UTF-16LE with BOM, CRLF
#   starminer.png   the game icon ([main] ico) that the wizard shows before installing
#   #MORLAN#        7z archive of assets/demo/game/ (the game, launcher, uninstaller)
#   setup           7z archive of assets/demo/setup/ (extracted after the game)
#   install.qz      install script                        GBK, CRLF
#
# Encodings: the sources stay UTF-8 with LF so that they read well in git. The INI
# files hold Chinese text, so they are written as Windows' own tools write such files:
# UTF-16LE with a byte-order mark. The install script is plain ANSI text by definition,
# and the ANSI code page of a Chinese system is GBK.
set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 ]]; then
    echo "usage: $0 <output-folder> [<pathmere-executable>]" >&2
    exit 2
fi
out=$1
exe=${2:-}
src=$(cd "$(dirname "$0")/../assets/demo" && pwd)

command -v 7z >/dev/null || { echo "$0: 7z is missing (apt-get install p7zip-full)" >&2; exit 1; }
if [[ -n $exe && ! -f $exe ]]; then
    echo "$0: no installer executable at $exe" >&2
    exit 1
fi
# Only ever delete what this script made, or an empty folder.
if [[ -e $out ]]; then
    if [[ -n $(ls -A -- "$out") && ! -f $out/package.dat ]]; then
        echo "$0: $out exists and is not a demo package; not replacing it" >&2
        exit 1
    fi
    rm -rf -- "$out"
fi
mkdir -p -- "$out"
out=$(cd "$out" && pwd)

crlf() { sed 's/\r*$/\r/' "$1"; }

utf16_ini() { # <source> <target>
    { printf '\xff\xfe'; crlf "$1" | iconv -f UTF-8 -t UTF-16LE; } >"$2"
}

# 7z appends ".7z" to an archive name without an extension, so the archive is built
# under that name and renamed. Item paths are relative to the source folder; the UTF-8
# locale makes 7z read the Chinese file names correctly.
make_7z() { # <source folder> <archive>
    (cd "$1" && LC_ALL=C.UTF-8 7z a -t7z -bso0 -bsp0 -- "$2.7z" .)
    mv -- "$2.7z" "$2"
}

[[ -z $exe ]] || install -m 755 -- "$exe" "$out/pathmere"
utf16_ini "$src/package.dat" "$out/package.dat"
utf16_ini "$src/gametarvel.dat" "$out/gametarvel.dat"
ico=$(sed -n 's/^ico=//p' "$src/gametarvel.dat")
cp -- "$src/game/$ico" "$out/$ico"
make_7z "$src/game" "$out/#MORLAN#"
make_7z "$src/setup" "$out/setup"
crlf "$src/install.qz" | iconv -f UTF-8 -t GBK >"$out/install.qz"

echo "demo package written to $out"
