#!/usr/bin/env bash
# package.sh: makes the release package with the README's command
# (`cmake --build --preset release --target package`) and checks it: the ZIP
# unpacks into one folder kvx_manager-VERSION-win32 holding exactly the DLL,
# its debug file, its PDB, INSTALL.txt, CHANGELOG.md and SHA256SUMS; `sha256sum -c`
# passes; the DLL is the one the release build wrote. Prints the package's
# path and contents. Exits 0 when all holds, 1 saying what does not.
set -euo pipefail
source "$(dirname "$0")/script-options.sh"
answer_help_and_version "$0" "$@"
cd "$(dirname "$0")/.."
bash scripts/setup.sh
[ -f build/release/CMakeCache.txt ] || cmake --preset release >/dev/null
out=$(cmake --build --preset release --target package 2>&1) || { echo "$out"; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt)
name=kvx_manager-$version-win32
zip=$PWD/build/release/$name.zip
[ -f "$zip" ] || { echo "package: $zip was not written" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cmake -E tar xf "$zip")
fail() { echo "package: $zip: $*" >&2; exit 1; }
[ "$(ls -A "$work")" = "$name" ] || fail "does not unpack into the one folder $name: $(ls -A "$work" | tr '\n' ' ')"
expected=$(printf '%s\n' CHANGELOG.md INSTALL.txt SHA256SUMS kvx_manager.dll kvx_manager.dll.debug kvx_manager.pdb)
[ "$(cd "$work/$name" && ls -A | LC_ALL=C sort)" = "$expected" ] ||
    fail "holds $(cd "$work/$name" && ls -A | tr '\n' ' '), not $(echo $expected)"
sums=$(cd "$work/$name" && sha256sum -c SHA256SUMS 2>&1) || fail "SHA256SUMS does not check: $sums"
[ "$(wc -l < "$work/$name/SHA256SUMS")" -eq 5 ] || fail "SHA256SUMS does not list the five other files"
cmp -s "$work/$name/kvx_manager.dll" build/release/kvx_manager.dll || fail "its DLL is not build/release/kvx_manager.dll"

echo "package: $zip"
(cd "$work" && find "$name" -type f -printf '  %-48p %8s bytes\n' | LC_ALL=C sort)
echo "$sums" | sed 's/^/  sha256sum -c: /'
