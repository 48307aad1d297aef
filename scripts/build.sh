#!/usr/bin/env bash
# Installs what is missing, then configures and builds both sides.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/script-options.sh
answer_help_and_version "$0" "$@"
bash scripts/setup.sh
for preset in windows native; do
    [ -f "build/$preset/CMakeCache.txt" ] || cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
done
