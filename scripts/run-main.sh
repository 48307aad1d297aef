#!/usr/bin/env bash
# run-main.sh [SCENARIO] [OPTIONS]: installs what is missing, builds
# everything, then runs a scenario end to end (the bundled example unless a
# scenario folder is given): device-sim on loopback, tarvik-sim hosting the
# plug-in against it, the goods list the device received. The options go to
# tarvik-sim: -v (every host call), -i (answer on the console), -w (answer
# in real windows), --serial (over a serial line: a socat pty pair mapped to
# the COM port the register's Param names, device-sim --tty at its speed).
# simulator/run-scenario.sh does the same without building.
set -euo pipefail
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
    sed -n '2,9s/^# \{0,1\}//p' "$0"
    exit 0
fi
cd "$(dirname "$0")/.."
if [ -f build/windows/build.ninja ] && [ -f build/native/build.ninja ]; then
    out=$(bash scripts/build.sh 2>&1) || { echo "$out"; exit 1; }
else
    # The first build takes a minute or two; its progress is shown.
    echo "run-main: first build of both sides (build/windows, build/native)"
    bash scripts/build.sh
fi
[ -f build/windows/wineprefix/.made ] || echo "run-main: making Wine's prefix for the build (build/windows/wineprefix)"
source scripts/wine-session.sh
bash simulator/run-scenario.sh "$@"
