#!/usr/bin/env bash
# run-main.sh [SCENARIO] [OPTIONS]: installs what is missing, builds
# everything, then runs a scenario end to end (the bundled example unless a
# scenario folder is given): device-sim on loopback, tarvik-sim hosting the
# plug-in against it, the goods list the device received. The options, in
# any order, go to tarvik-sim: -v (every host call), -q (only the problems
# and the summary), -i (answer on the console: t/tak/y, n/nie, o), -w
# (answer in real windows; a display that answers is needed), --serial
# (over a serial line: a socat pty pair mapped to the COM port the
# register's Param names, device-sim --tty at its speed), --plugin PATH
# (that plug-in file, e.g. the release build's build/release/kvx_manager.dll,
# in place of the build's), --trace FILE (the whole trace to FILE), --keep
# DIR (the trace, device-sim's journal and goods list kept in DIR). Paths
# are taken from the folder it is started in. A SIGINT or SIGTERM during
# the build ends the build; after it, the run stops in order.
# simulator/run-scenario.sh does the same without building.
set -euo pipefail
# The build in a session of its own, ended with the script.
build=
trap '[ -z "$build" ] || kill -TERM -- "-$build" 2>/dev/null || true; exit 4' INT TERM
# The run stays in the folder it was started in, where its paths lead.
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/script-options.sh"
answer_help_and_version "$0" "$@"
source "$root/scripts/display.sh"
for argument in "$@"; do
    [ "$argument" != "--" ] || break
    case $argument in --windows | -w* | -[!-]*w*) usable_display run-main || exit 2 ;; esac
done
if [ -f "$root/build/windows/build.ninja" ] && [ -f "$root/build/native/build.ninja" ]; then
    log=$(mktemp)
    setsid bash "$root/scripts/build.sh" >"$log" 2>&1 </dev/null &
    build=$!
    wait "$build" || { cat "$log"; rm -f "$log"; exit 1; }
    rm -f "$log"
else
    # The first build takes a minute or two; its progress is shown.
    echo "run-main: first build of both sides (build/windows, build/native)"
    setsid bash "$root/scripts/build.sh" </dev/null &
    build=$!
    wait "$build"
fi
[ -f "$root/build/windows/wineprefix/.made" ] || echo "run-main: making Wine's prefix for the build (build/windows/wineprefix)"
build=
# The same process from here on: a signal to it is the run's to take.
exec bash "$root/simulator/run-scenario.sh" "$@"
