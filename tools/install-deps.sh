#!/usr/bin/env bash
# Installs the Debian packages that building and testing pathmere need. Packages that
# are already there are left alone, so the common case asks apt for nothing.
set -euo pipefail

packages=(
    build-essential cmake git pkg-config
    googletest libgtest-dev     # the test framework
    p7zip-full                  # the 7-Zip format library embedded in pathmere, and 7z for tests
    libcairo2-dev libpango1.0-dev libfontconfig-dev  # drawing and text
    fonts-wqy-microhei          # the CJK font that stands in for the Windows UI fonts
    libpng-dev                  # the skin generator (tools/skin) writes its PNGs with it
    libgtk-3-dev                # the windows on a real display
    xvfb xauth xdotool imagemagick  # the GUI test: a virtual display, a real pointer, screenshots
    x11-utils                   # xprop, with which the GUI test reads the window's icon
    libpugixml-dev              # the XML library that writes "Unist.xml"
    liblnk-utils                # lnkinfo, which reads back the shell links we write
    liblnk-dev libbfio-dev      # the .lnk fuzz target reads its links back with liblnk
    wine64                      # Wine itself reads and writes our registry hives in the tests
    wine                        # the "wine" launcher on the PATH, for runtime installers
    desktop-file-utils          # desktop-file-validate checks the desktop entries we write
    lintian                     # checks the Debian package that the "package" target makes
    groff man-db                # the manual page test renders doc/man with warnings on
    icoutils                    # icotool makes the .ico files of the icon tests
    lldb                        # opens the crash dumps in the crash dump test
    strace                      # stops a program at a chosen system call in the crash tests
    clang-16 libclang-rt-16-dev # libFuzzer and the sanitizers for tools/fuzz.sh
    gcc-mingw-w64-x86-64 gcc-mingw-w64-i686            # real PE files for the version-resource tests
    binutils-mingw-w64-x86-64 binutils-mingw-w64-i686  # and windres, which compiles their resources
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
