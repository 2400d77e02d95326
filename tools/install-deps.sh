#!/usr/bin/env bash
# Installs the Debian packages that building and testing pathmere need. Packages that
# are already there are left alone, so the common case asks apt for nothing.
set -euo pipefail

packages=(
    build-essential cmake git pkg-config
    googletest libgtest-dev     # the test framework
    p7zip-full                  # the 7-Zip format library embedded in pathmere, and 7z for tests
)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ $status == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo)
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
