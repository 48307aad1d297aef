#!/usr/bin/env bash
# serial.sh [RECORDS]: the main job's time per line against its floors.
# Over a socat pty pair mapped to a COM port of the prefix, with device-sim
# --tty pacing it at 9600 baud and storing each record in 2 ms, the floor is
# the line's own time, (the line's bytes + the answer byte) x 10 bits / 9600
# + 2 ms, and beside it the same line from a tiny native client
# (bench/line_client.c) over the same pty. Over TCP on loopback, against a
# device that answers at once, the floor is a small Windows client under
# Wine (bench/line_client_windows.c) sending each line and waiting for its
# byte with a blocking recv after dropping any stray bytes (FIONREAD, as
# the simulated host does before each line), run in turn with tarvik-sim five times. The
# serial run sends RECORDS lines (1000 unless given), each TCP run five
# times as many, timed from the tenth to the last. Builds nothing: run
# scripts/build.sh (or run-main.sh) first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/script-options.sh"
answer_help_and_version "$0" "$@"
windows=${KVX_WINDOWS_BUILD:-$root/build/windows}
native=${KVX_NATIVE_BUILD:-$root/build/native}
records=${1:-1000}
case $records in
'' | *[!0-9]* | 0*) echo "serial.sh: RECORDS must be a whole number of at least 10, not '$records'" >&2; exit 2 ;;
esac
[ "$records" -ge 10 ] || { echo "serial.sh: RECORDS must be at least 10, not $records" >&2; exit 2; }
baud=9600
delay_ms=2
tcp_records=$((records * 5))
tcp_passes=5
for program in "$windows/bin/tarvik-sim.exe" "$windows/bin/bench_line_client.exe" "$native/devicesim/device-sim"; do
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
    if [ -n "$socat" ]; then end_child "$socat"; fi
    if [ -n "$dosdev" ]; then rm -f "$dosdev"; fi
    rm -rf "$work"
    wine_prefix_end
}
trap cleanup EXIT
wine_prefix_start "$windows/wineprefix"

cc -O2 -Wall -I "$native/generated" -o "$work/line_client" bench/line_client.c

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

# Every record is the same line. The description is in capitals with no dot
# and no trailing blank, so that neither the dots pass nor the host's
# treatment (52133) changes it: the line's bytes on the link are the frame's
# three and the two texts, which the device's raw file confirms below.
description='TOWAR 0001 ABCDEFGHIJKL'
text='1;3,49;B'
line_bytes=$((3 + ${#description} + ${#text}))

# A scenario of COUNT records on the given road.
scenario() {
    local folder=$work/$1 count=$2
    mkdir -p "$folder"
    printf '[device]\nlink = "%s"\n[questions]\nanswers = ["yes"]\n' "$1" >"$folder/scenario.toml"
    printf '[KVXBox]\nPytaj=1\n[Kasa1]\nParam=1,%d,8,0,1,2,N,90,0,3,4,0,%s,0\n' "$baud" "$port" >"$folder/settings.ini"
    { echo "description,text"; for _ in $(seq "$count"); do echo "$description,\"$text\""; done; } >"$folder/records.csv"
    echo "$folder"
}

start_device() {
    setsid "$native/devicesim/device-sim" "$@" --timeout 3600 >"$work/device.log" 2>&1 &
    device=$!
}
stop_device() { kill "$device"; wait "$device" 2>/dev/null || true; device=; }

# Microseconds per line of one tarvik-sim run of COUNT records, taken from
# when the trace shows the first tenth sent to when it shows the last one
# sent, so that the start of Wine and the attach drop out; the run must send
# and have every line acknowledged.
per_line() {
    local count=$1 out=$work/sim.out
    shift
    WINEPATH="Z:$windows/host/full" scripts/wine-run.sh "$WINEPREFIX" "$windows/bin/tarvik-sim.exe" "$@" |
        while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done >"$out" ||
        { echo "serial.sh: tarvik-sim failed:" >&2; tail -5 "$out" >&2; exit 1; }
    grep -q "($count sent, $count with ACK)" "$out" ||
        { echo "serial.sh: not every line acknowledged" >&2; tail -3 "$out" >&2; exit 1; }
    local first last
    first=$(awk -v t="sent $((count / 10)) of $count records" 'index($0, t) { print $1; exit }' "$out")
    last=$(awk -v t="sent $count of $count records" 'index($0, t) { print $1; exit }' "$out")
    echo "($last - $first) * 1000000 / ($count - $count / 10)" | bc -l
}

ratio() { echo "$1 / $2" | bc -l; }
met=0
missed=0
# verdict RATIO GOAL: sets said to "<= GOAL met" or "<= GOAL MISSED", counted.
verdict() {
    if [ "$(echo "$1 <= $2" | bc -l)" = 1 ]; then met=$((met + 1)); said="<= $2 met"
    else missed=$((missed + 1)); said="<= $2 MISSED"; fi
}

serial_floor_ms=$(echo "($line_bytes + 1) * 10 * 1000 / $baud + $delay_ms" | bc -l)
few=$((records / 10))
start_device --tty "$work/device-end" --baud "$baud" --answer-delay "$delay_ms" --raw "$work/device.raw"
for _ in $(seq 200); do grep -q '^line 1 opened' "$work/device.log" && break; sleep 0.05; done
serial_ms=$(echo "$(per_line "$records" "$(scenario serial "$records")") / 1000" | bc -l)
serial_native_ms=$(echo "$("$work/line_client" "$work/host-end" "$few" "$description" "$text") / 1000" | bc -l)
stop_device
took=$(stat -c %s "$work/device.raw")
[ "$took" -eq $(((records + few) * line_bytes)) ] ||
    { echo "serial.sh: the device took $took bytes, not $((records + few)) lines of $line_bytes" >&2; exit 1; }

# TCP: tarvik-sim and the Windows client in turn against one device.
start_device --port-file "$work/port"
for _ in $(seq 200); do [ -f "$work/port" ] && break; sleep 0.05; done
tcp_port=$(cat "$work/port")
tcp_scenario=$(scenario socket "$tcp_records")
tcp_rows=()
tcp_ratios=()
for pass in $(seq "$tcp_passes"); do
    sim_us=$(per_line "$tcp_records" "$tcp_scenario" --port "$tcp_port")
    client_us=$(scripts/wine-run.sh "$WINEPREFIX" "$windows/bin/bench_line_client.exe" "$tcp_port" \
        "$tcp_records" "$description" "$text" | tr -d '\r')
    tcp_ratios+=("$(ratio "$sim_us" "$client_us")")
    tcp_rows+=("$(printf '%-52s  %9.1f us  %9.1f us  %6.3f' "  pass $pass" "$sim_us" "$client_us" "${tcp_ratios[-1]}")")
done
tcp_native_us=$("$work/line_client" "$tcp_port" "$tcp_records" "$description" "$text")
stop_device
# The passes' ratios sorted: the median and the range.
mapfile -t sorted < <(printf '%s\n' "${tcp_ratios[@]}" | sort -g)
tcp_median=${sorted[$((tcp_passes / 2))]}

serial_ratio=$(ratio "$serial_ms" "$serial_floor_ms")
bash bench/machine.sh
echo "one line: SOH + $((${#description})) bytes + TAB + ${#text} bytes + EOT = $line_bytes bytes (the device took $took bytes: $records + $few lines)"
echo "serial: $records records, timed from the ${few}th to the last; device-sim stores each in ${delay_ms} ms"
echo "TCP: $tcp_passes passes of tarvik-sim and the Windows client in turn, $tcp_records lines each, timed from the $((tcp_records / 10))th to the last"
printf '%-52s  %12s  %12s  %6s  %s\n' road "per line" "floor" ratio goal
verdict "$serial_ratio" 1.05
printf '%-52s  %9.2f ms  %9.2f ms  %6.3f  %s\n' "serial $port at $baud baud / the line's own time" "$serial_ms" \
    "$serial_floor_ms" "$serial_ratio" "$said"
printf '%-52s  %9.2f ms  %9.2f ms  %6.3f  %s\n' "  the same / a native client on the same pty" "$serial_ms" "$serial_native_ms" \
    "$(ratio "$serial_ms" "$serial_native_ms")" "(for comparison)"
verdict "$tcp_median" 1.10
printf '%-52s  %12s  %12s  %6.3f  %s (median of the passes; %.3f-%.3f)\n' \
    "TCP on loopback / a Windows client, purge + blocking recv" "" "" "$tcp_median" "$said" "${sorted[0]}" "${sorted[-1]}"
printf '%s\n' "${tcp_rows[@]}"
printf '%-52s  %12s  %9.1f us  %6s  %s\n' "  a native Linux client's round trip" "" "$tcp_native_us" "" "(for comparison)"
echo
echo "goals: $met met, $missed missed"
