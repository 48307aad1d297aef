#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian machine: the i386
# architecture, MinGW-w64, Wine with its 32-bit half, Xvfb and xdotool, CMake,
# socat, help2man (the simulators' manual pages), cmark-gfm (the package's
# guide pages), the GoogleTest sources and the header-only libraries, clang
# with its sanitizer and libFuzzer runtimes (scripts/fuzz.sh), LLVM's object
# and PDB readers and osslsigncode (the test that reads the DLL's debug
# directory and checksum with tools other than the project's), and the
# Polish locale Wine runs in. Safe to run again;
# quiet when everything is there. With --pictures also what
# scripts/pictures.sh takes the boxes' pictures with: a small window manager
# (openbox), ImageMagick, xwininfo and the DejaVu fonts (the bands under
# the pictures that give Windows' button labels).
set -euo pipefail
source "$(dirname "$0")/script-options.sh"
answer_help_and_version "$0" "$@"

packages=(cmake ninja-build g++ g++-mingw-w64-i686 g++-mingw-w64-i686-win32 binutils-mingw-w64-i686 googletest libgtest-dev libcli11-dev libtomlplusplus-dev
          llvm osslsigncode
          clang libclang-rt-dev
          wine wine32:i386 wine64 xvfb xdotool python3 locales socat help2man cmark-gfm)
[ "${1:-}" = "--pictures" ] && packages+=(openbox imagemagick x11-utils fonts-dejavu-core)

# The Polish locale that Wine runs in (scripts/wine-run.sh), made once.
polish_locale() {
    locale -a 2>/dev/null | grep -qix 'pl_PL.utf8' && return 0
    echo "setup: making the locale pl_PL.UTF-8"
    $SUDO localedef -i pl_PL -f UTF-8 pl_PL.UTF-8
}
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
    polish_locale
    exit 0
fi

export DEBIAN_FRONTEND=noninteractive
echo "setup: installing ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
polish_locale
