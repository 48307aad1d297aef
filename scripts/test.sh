#!/usr/bin/env bash
# Builds everything and runs every test: the Windows side under Wine, the
# native tools natively, and the native tests again with device-sim and
# themselves built with AddressSanitizer and UndefinedBehaviorSanitizer
# (the end-to-end tests among them run the sanitized device-sim).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
# The display first: Wine's desktop keeps the one it found when it started.
source scripts/xvfb-session.sh
source scripts/wine-session.sh
status=0
ctest --preset windows || status=1
ctest --preset native || status=1
ctest --preset sanitize || status=1
exit $status
