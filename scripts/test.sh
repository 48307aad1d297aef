#!/usr/bin/env bash
# Builds everything (the release build too) and runs every test: the
# Windows side under Wine, the native tools natively, and the native tests
# again with device-sim and themselves built with AddressSanitizer and
# UndefinedBehaviorSanitizer
# (the end-to-end tests among them run the sanitized device-sim). The run
# has its own display (Xvfb) and its own Wine prefix and server
# (scripts/wine-prefix.sh), so it can run beside any other run in the same
# clone. It fails when a test's run left a process in its Wine prefix
# (scripts/wine-leftovers.sh names it and the test).
set -euo pipefail
source "$(dirname "$0")/script-options.sh"
answer_help_and_version "$0" "$@"
cd "$(dirname "$0")/.."
bash scripts/build.sh
# The release build too, one build at a time in the clone as build.sh
# has it: the end-to-end tests run its kvx_manager.dll with --plugin.
flock build/.build.lock sh -c \
    '[ -f build/release/CMakeCache.txt ] || cmake --preset release >/dev/null; cmake --build --preset release'
# The display first: Wine's desktop keeps the one it found when it started.
# Xvfb runs no window manager.
source scripts/xvfb-session.sh
source scripts/wine-prefix.sh
trap 'wine_prefix_end; [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true' EXIT
wine_prefix_start "$PWD/build/windows/wineprefix" no-window-manager
[ -z "$xvfb_pid" ] || wine_prefix_watch "$xvfb_pid"
# The tests' runs make their prefixes in the suite's folder, where none may
# have a process left once the tests are done (scripts/wine-leftovers.sh).
export KVX_WINE_RUNS=$wine_run_folder/runs
mkdir "$KVX_WINE_RUNS"
status=0
ctest --preset windows || status=1
ctest --preset native || status=1
ctest --preset sanitize || status=1
bash scripts/wine-leftovers.sh "$KVX_WINE_RUNS" || status=1
exit $status
