#!/usr/bin/env bash
# run-scenario.sh [SCENARIO] [tarvik-sim options ...]: starts device-sim on a
# free loopback port (with the scenario's device.script, if there is one),
# runs tarvik-sim with the scenario against it, then shows what device-sim
# logged and the goods list it received. Without a scenario folder it runs
# the bundled example. The options go to tarvik-sim: -v (every host call),
# -i (answer on the console), -w (answer in real windows), --port N.
# Builds nothing (run-main.sh does); KVX_WINDOWS_BUILD and KVX_NATIVE_BUILD
# name other build folders than build/windows and build/native.
# Ctrl-C, SIGINT or SIGTERM stop tarvik-sim in order. Exits with
# tarvik-sim's code (simulator/README.md lists them).
set -euo pipefail
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
    sed -n '2,11s/^# \{0,1\}//p' "$0"
    exit 0
fi
root=$(cd "$(dirname "$0")/.." && pwd)
scenario=$root/simulator/scenarios/example
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
    scenario=$1
    shift
fi
windows=${KVX_WINDOWS_BUILD:-$root/build/windows}
native=${KVX_NATIVE_BUILD:-$root/build/native}

work=$(mktemp -d)
device=
cleanup() {
    if [ -n "$device" ]; then kill "$device" 2>/dev/null || true; wait "$device" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

# The device's answers, when the scenario scripts them; device-sim reads the
# file itself and names its line when one is wrong.
script=()
[ -e "$scenario/device.script" ] && script=(--script-file "$scenario/device.script")
# In a session of its own: a Ctrl-C at the terminal is for tarvik-sim, which
# then closes the link; the device is stopped after it.
setsid "$native/devicesim/device-sim" --port-file "$work/port" --out "$work/goods.txt" --timeout 3600 "${script[@]}" \
    >"$work/device.log" 2>&1 &
device=$!
for _ in $(seq 200); do
    [ -f "$work/port" ] && break
    kill -0 "$device" 2>/dev/null || break
    sleep 0.05
done
if [ ! -f "$work/port" ]; then
    echo "run-scenario: device-sim did not start:" >&2
    cat "$work/device.log" >&2
    exit 2
fi

# Under Wine a SIGTERM would end tarvik-sim at once, unseen; passed on as
# SIGINT it stops the run in order. The terminal's Ctrl-C reaches it anyway.
WINEPATH="Z:$windows/host/full" "$root/scripts/wine-run.sh" "$windows/wineprefix" \
    "$windows/bin/tarvik-sim.exe" "$scenario" --port "$(cat "$work/port")" "$@" <&0 &
sim=$!
trap 'kill -INT "$sim" 2>/dev/null || true' INT TERM
status=
while [ -z "$status" ]; do
    if wait "$sim"; then
        status=0
    else
        code=$?
        # wait also returns when a signal came in; the run is over only when
        # tarvik-sim is.
        kill -0 "$sim" 2>/dev/null || status=$code
    fi
done
trap - INT TERM

kill "$device" 2>/dev/null || true
wait "$device" 2>/dev/null || true
device=
# A scenario that cannot be run never reached the device.
[ "$status" -eq 2 ] && exit 2
echo
echo "device-sim:"
sed 's/^/  /' "$work/device.log"
echo "goods list device-sim received ($(wc -l <"$work/goods.txt") records):"
sed 's/^/  /' "$work/goods.txt"
exit "$status"
