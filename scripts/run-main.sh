#!/usr/bin/env bash
# run-main.sh [SCENARIO] [OPTIONS]: installs what is missing, builds
# everything, then runs a scenario end to end (the bundled example unless a
# scenario folder is given): device-sim on loopback, tarvik-sim hosting the
# plug-in against it, the goods list the device received. The options, in
# any order, go to tarvik-sim: -v (every host call), -i (answer on the
# console), -w (answer in real windows; a display that answers is needed),
# --serial (over a serial line: a socat pty pair mapped to the COM port the
# register's Param names, device-sim --tty at its speed). A SIGINT or
# SIGTERM during the build ends the build; after it, the run stops in order.
# simulator/run-scenario.sh does the same without building.
set -euo pipefail
# The build in a session of its own, ended with the script.
build=
trap '[ -z "$build" ] || kill -TERM -- "-$build" 2>/dev/null || true; exit 4' INT TERM
cd "$(dirname "$0")/.."
source scripts/script-options.sh
answer_help_and_version "$0" "$@"
source scripts/display.sh
for argument in "$@"; do
    [ "$argument" != "--" ] || break
    case $argument in --windows | -w* | -[!-]*w*) usable_display run-main || exit 2 ;; esac
done
if [ -f build/windows/build.ninja ] && [ -f build/native/build.ninja ]; then
    log=$(mktemp)
    setsid bash scripts/build.sh >"$log" 2>&1 </dev/null &
    build=$!
    wait "$build" || { cat "$log"; rm -f "$log"; exit 1; }
    rm -f "$log"
else
    # The first build takes a minute or two; its progress is shown.
    echo "run-main: first build of both sides (build/windows, build/native)"
    setsid bash scripts/build.sh </dev/null &
    build=$!
    wait "$build"
fi
[ -f build/windows/wineprefix/.made ] || echo "run-main: making Wine's prefix for the build (build/windows/wineprefix)"
build=
# The same process from here on: a signal to it is the run's to take.
exec bash simulator/run-scenario.sh "$@"
