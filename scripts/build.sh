#!/usr/bin/env bash
# Installs what is missing, then configures and builds both sides, and the
# native side again with AddressSanitizer and UndefinedBehaviorSanitizer; a
# second build in the same clone waits for the first.
set -euo pipefail
source "$(dirname "$0")/script-options.sh"
answer_help_and_version "$0" "$@"
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# One build at a time in a clone: runs side by side each build first.
mkdir -p build
exec 9>build/.build.lock
flock 9
for preset in windows native sanitize; do
    [ -f "build/$preset/CMakeCache.txt" ] || cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
done
