#!/usr/bin/env bash
# release.sh: makes the release of the version that CMakeLists.txt's
# project() gives, from the commit checked out. Refuses (exit 1, touching
# nothing) a checkout with changes, staged, unstaged or untracked (the
# ignored build folder aside), one on no commit, and a version whose tag
# vVERSION exists already. Then builds and checks the package
# (scripts/package.sh: kvx_manager-VERSION-win32.zip, whose
# RELEASE-NOTES.txt names the commit and the DLL's SHA-256) and makes the
# annotated tag vVERSION on the commit, its annotation giving the commit,
# the DLL's SHA-256 and the package's. Pushes nothing: `git push origin
# vVERSION` publishes it. Exits 0 with the tag made, 1 when refused or the
# package failed.
set -euo pipefail
source "$(dirname "$0")/script-options.sh"
answer_help_and_version "$0" "$@"
cd "$(dirname "$0")/.."
refuse() { echo "release: $*" >&2; exit 1; }

version=$(sed -n 's/^project([^ ]* VERSION \([^ )]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || refuse "CMakeLists.txt's project() gives no version"
tag=v$version
commit=$(git rev-parse --verify --quiet 'HEAD^{commit}') || refuse "the checkout is on no commit"
changes=$(git status --porcelain --untracked-files=normal)
[ -z "$changes" ] || refuse "the checkout has changes that are not in the commit $commit:
$changes"
! git rev-parse --verify --quiet "refs/tags/$tag" >/dev/null ||
    refuse "the tag $tag exists already, on $(git rev-parse --short "$tag^{commit}")"

bash scripts/package.sh || refuse "the package of $commit failed"
# The build wrote nothing of the checkout's and moved it nowhere.
[ "$(git rev-parse HEAD)" = "$commit" ] && [ -z "$(git status --porcelain --untracked-files=normal)" ] ||
    refuse "the checkout changed while the package was made"

zip=build/release/kvx_manager-$version-win32.zip
dll_sum=$(sha256sum build/release/kvx_manager.dll | cut -d' ' -f1)
zip_sum=$(sha256sum "$zip" | cut -d' ' -f1)
git tag -a "$tag" "$commit" -F - <<EOF
kvx_manager $version

commit $commit
kvx_manager.dll SHA-256 $dll_sum
$(basename "$zip") SHA-256 $zip_sum
EOF
echo "release: the tag $tag on $commit"
echo "  kvx_manager.dll SHA-256 $dll_sum"
echo "  $zip SHA-256 $zip_sum"
echo "  publish it with: git push origin $tag"
