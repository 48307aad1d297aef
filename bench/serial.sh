#!/usr/bin/env bash
# serial.sh [RECORDS]: the main job's time per line against the line's own
# limit. Over a socat pty pair mapped to a COM port of the prefix, with
# device-sim --tty pacing it at 9600 baud and storing each record in 2 ms,
# the floor is the line's own time, (bytes + the answer byte) x 10 bits /
# 9600 + 2 ms, and beside it the same line sent from a tiny native client
# (bench/line_client.c) over the same pty; over TCP on loopback it is that
# client's round trip of one line and one byte, against a device that
# answers at once, measured in the same run. A run sends RECORDS lines
# (1000 unless given), timed from the trace's tenth to its last. Builds
# nothing: run scripts/build.sh (or run-main.sh) first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/script-options.sh"
answer_help_and_version "$0" "$@"
windows=${KVX_WINDOWS_BUILD:-$root/build/windows}
native=${KVX_NATIVE_BUILD:-$root/build/native}
records=${1:-1000}
few=$((records / 10))
baud=9600
delay_ms=2
for program in "$windows/bin/tarvik-sim.exe" "$native/devicesim/device-sim"; do
    [ -f "$program" ] || { echo "serial.sh: $program is missing: run scripts/build.sh" >&2; exit 2; }
done

cd "$root"
source scripts/wine-prefix.sh
work=$(mktemp -d)
device=
socat=
dosdev=
cleanup() {
    if [ -n "$device" ]; then kill "$device" 2>/dev/null || true; wait "$device" 2>/dev/null || true; fi
    if [ -n "$socat" ]; then kill "$socat" 2>/dev/null || true; wait "$socat" 2>/dev/null || true; fi
    if [ -n "$dosdev" ]; then rm -f "$dosdev"; fi
    rm -rf "$work"
    wine_prefix_end
}
trap cleanup EXIT
wine_prefix_start "$windows/wineprefix"

cc -O2 -Wall -o "$work/line_client" bench/line_client.c

# The pty pair, its host end on the first COM port from 40 up that is free
# (Wine gives the lower ones to the machine's own serial devices).
socat pty,raw,echo=0,link="$work/device-end" pty,raw,echo=0,link="$work/host-end" 2>/dev/null &
socat=$!
for _ in $(seq 200); do [ -e "$work/host-end" ] && [ -e "$work/device-end" ] && break; sleep 0.05; done
[ -e "$work/host-end" ] || { echo "serial.sh: socat made no pty pair" >&2; exit 1; }
for n in $(seq 40 255); do
    if ln -s "$work/host-end" "$WINEPREFIX/dosdevices/com$n" 2>/dev/null; then
        dosdev=$WINEPREFIX/dosdevices/com$n
        port=COM$n
        break
    fi
done
[ -n "$dosdev" ] || { echo "serial.sh: no free COM port in the prefix" >&2; exit 1; }

# A scenario of the records, each the same 35-byte line, on the given road.
scenario() {
    local folder=$work/$1
    mkdir -p "$folder"
    printf '[device]\nlink = "%s"\n[questions]\nanswers = ["yes"]\n' "$1" >"$folder/scenario.toml"
    printf '[KVXBox]\nPytaj=1\n[Kasa1]\nParam=1,%d,8,0,1,2,N,90,0,3,4,0,%s,0\n' "$baud" "$port" >"$folder/settings.ini"
    { echo "description,text"; for _ in $(seq "$records"); do echo 'TOWAR 0001 ABCDEFGHIJKL,"1;3,49;B"'; done; } \
        >"$folder/records.csv"
    echo "$folder"
}

start_device() {
    setsid "$native/devicesim/device-sim" "$@" --timeout 3600 >"$work/device.log" 2>&1 &
    device=$!
}
stop_device() { kill "$device"; wait "$device" 2>/dev/null || true; device=; }

# Milliseconds per line of one tarvik-sim run of the records, taken from
# when the trace shows the first tenth sent to when it shows the last one
# sent, so that the start of Wine and the attach drop out; the run must send
# and have every line acknowledged.
per_line() {
    local out=$work/sim.out
    WINEPATH="Z:$windows/host/full" scripts/wine-run.sh "$WINEPREFIX" "$windows/bin/tarvik-sim.exe" "$@" |
        while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done >"$out" ||
        { echo "serial.sh: tarvik-sim failed:" >&2; tail -5 "$out" >&2; exit 1; }
    grep -q "($records sent, $records with ACK)" "$out" ||
        { echo "serial.sh: not every line acknowledged" >&2; tail -3 "$out" >&2; exit 1; }
    local first last
    first=$(awk -v t="sent $few of $records records" 'index($0, t) { print $1; exit }' "$out")
    last=$(awk -v t="sent $records of $records records" 'index($0, t) { print $1; exit }' "$out")
    echo "($last - $first) * 1000 / ($records - $few)" | bc -l
}

line_bytes=35
serial_floor_ms=$(echo "($line_bytes + 1) * 10 * 1000 / $baud + $delay_ms" | bc -l)

start_device --tty "$work/device-end" --baud "$baud" --answer-delay "$delay_ms"
for _ in $(seq 200); do grep -q '^line 1 opened' "$work/device.log" && break; sleep 0.05; done
serial_ms=$(per_line "$(scenario serial)")
serial_native_ms=$(echo "$("$work/line_client" "$work/host-end" "$few") / 1000" | bc -l)
stop_device

start_device --port-file "$work/port"
for _ in $(seq 200); do [ -f "$work/port" ] && break; sleep 0.05; done
tcp_port=$(cat "$work/port")
tcp_us=$(echo "$(per_line "$(scenario socket)" --port "$tcp_port") * 1000" | bc -l)
tcp_floor_us=$("$work/line_client" "$tcp_port" "$records")
stop_device

echo "machine: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) processors; $(wine --version)"
echo "$records records of one $line_bytes-byte line each, timed from the ${few}th to the last; on the line device-sim stores each in ${delay_ms} ms"
printf '%-44s  %12s  %12s  %6s\n' road "per line" "floor" ratio
printf '%-44s  %9.2f ms  %9.2f ms  %6.3f\n' "serial $port at $baud baud: the line's own time" "$serial_ms" \
    "$serial_floor_ms" "$(echo "$serial_ms / $serial_floor_ms" | bc -l)"
printf '%-44s  %9.2f ms  %9.2f ms  %6.3f\n' "  the same line from a native client" "$serial_ms" "$serial_native_ms" \
    "$(echo "$serial_ms / $serial_native_ms" | bc -l)"
printf '%-44s  %9.1f us  %9.1f us  %6.2f\n' "TCP on loopback: a native client's round trip" "$tcp_us" "$tcp_floor_us" \
    "$(echo "$tcp_us / $tcp_floor_us" | bc -l)"
