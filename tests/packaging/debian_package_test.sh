#!/usr/bin/env bash
# Builds the Debian package from a built tree with cpack, checks it the way Debian does
# (lintian, desktop-file-validate, the control fields), unpacks it into a scratch root and
# installs the demo package with the unpacked pathmere, far from the source and build trees.
#
#   debian_package_test.sh <build-folder> <source-folder>
#
# Needs cpack, lintian, desktop-file-utils and 7z (tools/install-deps.sh installs them).
set -euo pipefail

build=$(cd "${1:?usage: debian_package_test.sh <build-folder> <source-folder>}" && pwd)
source=$(cd "${2:?usage: debian_package_test.sh <build-folder> <source-folder>}" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
# Runs a command; on failure prints what it wrote and fails the test with the reason.
check() { # <reason> <command>...
    local reason=$1
    shift
    local output
    if ! output=$("$@" 2>&1); then
        fail "$reason"
        printf '%s\n' "$output" >&2
    fi
}

for tool in cpack lintian desktop-file-validate dpkg-deb 7z; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing: run tools/install-deps.sh" >&2; exit 1; }
done

# --- the package --------------------------------------------------------------------------
cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; echo "FAIL: cpack could not make the package" >&2; exit 1; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb=$work/out/pathmere_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || { ls "$work/out" >&2; echo "FAIL: no $(basename "$deb") was written" >&2; exit 1; }

# Errors fail the test; warnings are shown. Its remark on running as root is left out.
if lintian_output=$(lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1); then
    lintian_output=$(grep -v '^running with root privileges' <<<"$lintian_output" || true)
    [[ -z $lintian_output ]] || printf 'lintian:\n%s\n' "$lintian_output"
else
    fail "lintian reports errors:"$'\n'"$lintian_output"
fi

field() { dpkg-deb -f "$deb" "$1"; }
depends=$(field Depends)
recommends=$(field Recommends)
# Libraries come from dpkg-shlibdeps, with versions; the font is named by hand.
for needed in 'libc6 (>= ' 'libgtk-3-0 (>= ' 'libfontconfig1 (>= ' 'libpugixml1v5 (>= ' \
    'fonts-wqy-microhei'; do
    [[ $depends == *"$needed"* ]] || fail "Depends lacks \"$needed\": $depends"
done
[[ $recommends =~ (^|, )wine(,|$) ]] || fail "Recommends lacks wine: $recommends"
[[ $(field Version) == "$version" ]] || fail "the package's version is $(field Version), not $version"
[[ -n $(field Maintainer) && -n $(field Description) ]] || fail "Maintainer or Description is empty"

# --- its contents -------------------------------------------------------------------------
root=$work/root
dpkg -x "$deb" "$root"
for file in usr/bin/pathmere usr/bin/pathmere-reg usr/bin/pathmere-uninstall \
    usr/share/man/man1/pathmere.1.gz usr/share/man/man1/pathmere-reg.1.gz \
    usr/share/man/man1/pathmere-uninstall.1.gz \
    usr/share/applications/pathmere.desktop usr/share/icons/hicolor/32x32/apps/pathmere.png \
    usr/share/doc/pathmere/copyright usr/share/doc/pathmere/changelog.gz; do
    [[ -f $root/$file ]] || fail "the package lacks /$file"
done
# The newest changelog entry is written by hand and must follow the project's version.
changelog=$root/usr/share/doc/pathmere/changelog.gz
if [[ -f $changelog ]]; then
    newest=$(gzip -dc "$changelog" | head -1)
    [[ $newest == "pathmere ($version) "* ]] ||
        fail "the newest changelog entry is \"$newest\", not version $version (packaging/changelog)"
fi
desktop=$root/usr/share/applications/pathmere.desktop
if [[ -f $desktop ]]; then
    validation=$(desktop-file-validate "$desktop" 2>&1) || true
    [[ -z $validation ]] || fail "desktop-file-validate: $validation"
    grep -qx 'Exec=pathmere --package %f' "$desktop" || fail "the desktop entry does not run pathmere --package"
fi
# Nothing may lead back to this machine's trees: the package must work wherever it lands.
for program in "$root"/usr/bin/*; do
    if strings -n 6 "$program" | grep -F -e "$source" -e "$build" >"$work/paths"; then
        fail "$(basename "$program") names the source or build tree:"$'\n'"$(head -5 "$work/paths")"
    fi
done

# --- the unpacked programs at work --------------------------------------------------------
for tool in pathmere-reg pathmere-uninstall; do
    check "$tool --help fails" "$root/usr/bin/$tool" --help
done

"$source/tools/make-demo-package.sh" "$work/package" >/dev/null
# Started from an empty folder, so only --package can lead it to the package.
mkdir -p "$work/elsewhere" "$work/xdg/data" "$work/xdg/config" "$work/xdg/cache" "$work/xdg/state"
set +e
(cd "$work/elsewhere" &&
    env -u DISPLAY -u WAYLAND_DISPLAY PATHMERE_PREFIX="$work/prefix" PATHMERE_DESKTOP=0 \
        XDG_DATA_HOME="$work/xdg/data" XDG_CONFIG_HOME="$work/xdg/config" \
        XDG_CACHE_HOME="$work/xdg/cache" XDG_STATE_HOME="$work/xdg/state" \
        timeout 120 "$root/usr/bin/pathmere" --package "$work/package" /S '/LJ=C:\Games') \
    >"$work/install.log" 2>&1
status=$?
set -e
if [[ $status -ne 0 ]]; then
    fail "the unpacked pathmere --package <demo> /S exited with $status"
    cat "$work/install.log" >&2
fi
game=$work/prefix/drive_c/Games/星际矿工
for file in 双击运行.exe config/settings.ini Unist.xml 存档; do
    [[ -e $game/$file ]] || fail "the install left no $file in $game"
done

if [[ $failures -ne 0 ]]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "the Debian package is sound and installs the demo package"
