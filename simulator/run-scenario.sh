#!/usr/bin/env bash
# run-scenario.sh [SCENARIO] [tarvik-sim options ...]: starts device-sim on a
# free loopback port, runs tarvik-sim with the scenario against it, then
# shows what device-sim logged and the goods list it received. Without a
# scenario folder it runs the bundled example. Builds nothing (run-main.sh
# does); KVX_WINDOWS_BUILD and KVX_NATIVE_BUILD name other build folders.
# Exits with tarvik-sim's code.
set -euo pipefail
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
"$native/devicesim/device-sim" --port-file "$work/port" --out "$work/goods.txt" --timeout 3600 "${script[@]}" \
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

status=0
WINEPATH="Z:$windows/host/full" "$root/scripts/wine-run.sh" "$windows/wineprefix" \
    "$windows/bin/tarvik-sim.exe" "$scenario" --port "$(cat "$work/port")" "$@" || status=$?

kill "$device" 2>/dev/null || true
wait "$device" 2>/dev/null || true
device=
echo
echo "device-sim:"
sed 's/^/  /' "$work/device.log"
echo "goods list device-sim received ($(wc -l <"$work/goods.txt") records):"
sed 's/^/  /' "$work/goods.txt"
exit $status
