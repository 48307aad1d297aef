#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian machine: the i386
# architecture, MinGW-w64, Wine with its 32-bit half, Xvfb, CMake and the
# GoogleTest sources. Safe to run again; quiet when everything is there.
set -euo pipefail

packages=(cmake ninja-build g++ g++-mingw-w64-i686 g++-mingw-w64-i686-win32 binutils-mingw-w64-i686 googletest libgtest-dev libcli11-dev libtomlplusplus-dev libfccp-dev
          wine wine32:i386 wine64 xvfb xdotool imagemagick python3)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
echo "setup: installing ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
