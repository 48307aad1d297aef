#!/usr/bin/env bash
# Builds everything and runs every test: the Windows side under Wine, the
# native tools natively.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
# The display first: Wine's desktop keeps the one it found when it started.
source scripts/xvfb-session.sh
source scripts/wine-session.sh
status=0
ctest --preset windows || status=1
ctest --preset native || status=1
exit $status
