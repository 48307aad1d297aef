#!/usr/bin/env bash
# reproducible.sh [COMMIT]: builds the release and its package (`cmake
# --preset release`, `cmake --build --preset release --target package`)
# twice from COMMIT (default HEAD), each from the tree that `git archive`
# writes of it, in a temporary folder of its own, at paths of different
# lengths, one after the other, in different time zones and under different
# umasks (022 and 077), and compares kvx_manager.dll, kvx_manager.dll.debug,
# kvx_manager.pdb when the build makes one, and the package's ZIP of the two
# byte for byte. Exits 0 when both builds wrote the same bytes, 1 naming what
# differs, 2 when a build failed. The temporary folders are removed at the
# end.
set -euo pipefail
source "$(dirname "$0")/script-options.sh"
answer_help_and_version "$0" "$@"
cd "$(dirname "$0")/.."
commit=$(git rev-parse --verify --quiet "${1:-HEAD}^{commit}") || { echo "reproducible: no commit ${1:-HEAD}" >&2; exit 2; }
bash scripts/setup.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/kvx-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT
first=$work/a
second=$work/second/copy/of/the/same/commit
zones=(UTC Pacific/Kiritimati)
umasks=(022 077)
trees=("$first" "$second")
for i in 0 1; do
    tree=${trees[$i]}
    mkdir -p "$tree"
    git archive "$commit" | tar -x -C "$tree"
    if ! (cd "$tree" && umask "${umasks[$i]}" && export TZ=${zones[$i]} &&
          cmake --preset release >"$work/build-$i.log" 2>&1 &&
          cmake --build --preset release --target all --target package >>"$work/build-$i.log" 2>&1); then
        cat "$work/build-$i.log" >&2
        echo "reproducible: the build in $tree failed" >&2
        exit 2
    fi
done
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$first/build/release/CMakeCache.txt")
echo "reproducible: two builds of $(git rev-parse --short "$commit"), in $first (TZ ${zones[0]}, umask ${umasks[0]})" \
     "and $second (TZ ${zones[1]}, umask ${umasks[1]})"
files=(kvx_manager.dll kvx_manager.dll.debug)
if [ -e "$first/build/release/kvx_manager.pdb" ] || [ -e "$second/build/release/kvx_manager.pdb" ]; then
    files+=(kvx_manager.pdb)
else
    echo "  (no kvx_manager.pdb: this build makes none)"
fi
files+=("kvx_manager-$version-win32.zip")
status=0
for file in "${files[@]}"; do
    a=$first/build/release/$file
    b=$second/build/release/$file
    if [ ! -f "$a" ] || [ ! -f "$b" ]; then
        echo "  differs: $file (written by one build only)"
        status=1
    elif cmp -s "$a" "$b"; then
        echo "  same:    $file  $(stat -c %s "$a") bytes  sha256 $(sha256sum "$a" | cut -d' ' -f1)"
    else
        echo "  differs: $file ($(cmp -l "$a" "$b" 2>/dev/null | wc -l) bytes, sizes $(stat -c %s "$a") and $(stat -c %s "$b"))"
        status=1
    fi
done
exit $status
