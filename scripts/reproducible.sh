#!/usr/bin/env bash
# reproducible.sh [COMMIT]: builds the release (`cmake --preset release`)
# twice from COMMIT (default HEAD), each from a fresh copy of its files in a
# temporary folder of its own, at paths of different lengths, one after the
# other and in different time zones, and compares kvx_manager.dll and
# kvx_manager.dll.debug of the two byte for byte. Exits 0 when both builds
# wrote the same bytes, 1 naming what differs, 2 when a build failed.
# The temporary folders are removed at the end.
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
trees=("$first" "$second")
for i in 0 1; do
    tree=${trees[$i]}
    mkdir -p "$tree"
    git archive "$commit" | tar -x -C "$tree"
    if ! (cd "$tree" && export TZ=${zones[$i]} && cmake --preset release >"$work/build-$i.log" 2>&1 \
          && cmake --build --preset release >>"$work/build-$i.log" 2>&1); then
        cat "$work/build-$i.log" >&2
        echo "reproducible: the build in $tree failed" >&2
        exit 2
    fi
done
echo "reproducible: two builds of $(git rev-parse --short "$commit"), in $first and $second"
status=0
for file in kvx_manager.dll kvx_manager.dll.debug; do
    a=$first/build/release/$file
    b=$second/build/release/$file
    if cmp -s "$a" "$b"; then
        echo "  same:    $file  $(stat -c %s "$a") bytes  sha256 $(sha256sum "$a" | cut -d' ' -f1)"
    else
        echo "  differs: $file ($(cmp -l "$a" "$b" 2>/dev/null | wc -l) bytes, sizes $(stat -c %s "$a") and $(stat -c %s "$b"))"
        status=1
    fi
done
exit $status
