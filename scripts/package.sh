#!/usr/bin/env bash
# package.sh: makes the release package with the README's command
# (`cmake --build --preset release --target package`) and checks it: the ZIP
# unpacks into one folder kvx_manager-VERSION-win32 holding exactly the DLL,
# its debug file, its PDB, INSTALL.txt, CHANGELOG.txt, RELEASE-NOTES.txt, SHA256SUMS
# and guide/ with the two guides' pages and every picture the guides
# (docs/install.*.md) show; SHA256SUMS lists every other file and
# `sha256sum -c` passes; the DLL is the one the release build wrote; the
# texts are UTF-8 with a byte-order mark and CR LF line ends; the release
# notes give the DLL's SHA-256 and the commit checked out; every link and
# picture of the guide's pages is in the package; the entries are sorted,
# dated by the commit's time and of modes 644 (files) and 755 (folders).
# Prints the package's path and contents. Exits 0 when all holds, 1 saying
# what does not.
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
commit=$(git rev-parse --verify HEAD)
commit_time=$(git log -1 --format=%ct HEAD)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cmake -E tar xf "$zip")
fail() { echo "package: $zip: $*" >&2; exit 1; }
[ "$(ls -A "$work")" = "$name" ] || fail "does not unpack into the one folder $name: $(ls -A "$work" | tr '\n' ' ')"
folder=$work/$name

# The pictures as the guides' Markdown names them: ![words](picture.png).
pictures=$(grep -ho '!\[[^]]*\]([^)]*)' docs/install.pl.md docs/install.en.md | sed 's/.*](\(.*\))$/guide\/\1/' |
           LC_ALL=C sort -u)
expected=$( { printf '%s\n' CHANGELOG.txt INSTALL.txt RELEASE-NOTES.txt SHA256SUMS kvx_manager.dll \
                 kvx_manager.dll.debug kvx_manager.pdb guide/install.en.html guide/install.pl.html
              echo "$pictures"; } | LC_ALL=C sort)
held=$(cd "$folder" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$held" = "$expected" ] || fail "holds $(echo $held), not $(echo $expected)"

listed=$(sed 's/^[0-9a-f]\{64\}  //' "$folder/SHA256SUMS" | LC_ALL=C sort)
[ "$listed" = "$(echo "$expected" | grep -vx SHA256SUMS)" ] ||
    fail "SHA256SUMS does not list every other file: it lists $(echo $listed)"
sums=$(cd "$folder" && sha256sum -c SHA256SUMS 2>&1) || fail "SHA256SUMS does not check: $sums"
cmp -s "$folder/kvx_manager.dll" build/release/kvx_manager.dll || fail "its DLL is not build/release/kvx_manager.dll"

for text in INSTALL.txt CHANGELOG.txt RELEASE-NOTES.txt; do
    [ "$(head -c 3 "$folder/$text" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "$text does not begin with a byte-order mark"
    iconv -f UTF-8 -t UTF-8 "$folder/$text" >/dev/null 2>&1 || fail "$text is not UTF-8"
    # Every line ends in CR LF, the last one too, and no CR stands alone.
    [ "$(tail -c 2 "$folder/$text" | od -An -tx1 | tr -d ' ')" = 0d0a ] && ! grep -qv $'\r$' "$folder/$text" &&
        ! grep -q $'\r.' "$folder/$text" || fail "$text has a line that does not end in CR LF"
done
dll_sum=$(sha256sum "$folder/kvx_manager.dll" | cut -d' ' -f1)
grep -q "$dll_sum" "$folder/RELEASE-NOTES.txt" || fail "RELEASE-NOTES.txt does not give the DLL's SHA-256 $dll_sum"
grep -q "$commit" "$folder/RELEASE-NOTES.txt" || fail "RELEASE-NOTES.txt does not name the commit $commit"

for page in guide/install.pl.html guide/install.en.html; do
    # Its links and pictures in the package: all but web addresses and places on the page.
    for link in $(grep -o '\(href\|src\)="[^"]*"' "$folder/$page" | sed 's/^[a-z]*="//; s/"$//' |
                  grep -v '^[A-Za-z][A-Za-z0-9+.-]*:\|^#' | sed 's/#.*//' | sort -u); do
        [ -f "$folder/guide/$link" ] || fail "$page links to $link, which the package does not hold"
    done
done

# The entries as the ZIP holds them: in order, dated, their modes.
entries=$(python3 - "$zip" "$commit_time" <<'EOF'
import sys, time, zipfile
names = []
# A ZIP entry's time counts seconds in twos.
when = time.gmtime(int(sys.argv[2]))
when = (*when[:5], when.tm_sec - when.tm_sec % 2)
for info in zipfile.ZipFile(sys.argv[1]).infolist():
    names.append(info.filename)
    if info.date_time != when:
        print(f"{info.filename} is dated {info.date_time}, not by the commit's time")
    mode = info.external_attr >> 16
    if mode not in ((0o040755,) if info.filename.endswith("/") else (0o100644,)):
        print(f"{info.filename} has the mode {mode:o}")
if names != sorted(names):
    print("its entries are not sorted")
EOF
) || fail "cannot be read: $entries"
[ -z "$entries" ] || fail "$(echo "$entries" | head -1)"

echo "package: $zip"
(cd "$work" && find "$name" -type f -printf '  %-60p %8s bytes\n' | LC_ALL=C sort)
echo "$sums" | sed 's/^/  sha256sum -c: /'
