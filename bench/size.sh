#!/usr/bin/env bash
# size.sh [RECORDS ...]: the main job at real size. For each table size
# (10,000, 100,000 and 1,000,000 records unless given) it makes a scenario,
# runs device-sim and tarvik-sim against each other on loopback, checks that
# every line was sent and acknowledged and that the device took them all, and
# prints the time and each process's peak resident memory (/usr/bin/time -v).
# Builds nothing: run scripts/build.sh (or run-main.sh) first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/script-options.sh"
answer_help_and_version "$0" "$@"
windows=${KVX_WINDOWS_BUILD:-$root/build/windows}
native=${KVX_NATIVE_BUILD:-$root/build/native}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000 1000000)
for program in "$windows/bin/tarvik-sim.exe" "$native/devicesim/device-sim"; do
    [ -x "$program" ] || [ -f "$program" ] || { echo "size.sh: $program is missing: run scripts/build.sh" >&2; exit 2; }
done

cd "$root"
source scripts/wine-prefix.sh
work=$(mktemp -d)
device=
cleanup() {
    if [ -n "$device" ]; then kill "$device" 2>/dev/null || true; wait "$device" 2>/dev/null || true; fi
    rm -rf "$work"
    wine_prefix_end
}
trap cleanup EXIT
wine_prefix_start "$windows/wineprefix"

# Peak resident set in MiB and wall time in seconds from a /usr/bin/time -v report.
peak() { awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$1"; }
elapsed() {
    awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; ++i) s = s * 60 + t[i]; printf "%.1f", s }' "$1"
}

echo "machine: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) processors; $(wine --version)"
printf '%10s  %9s  %12s  %15s  %15s  %s\n' records "time (s)" "records/s" "tarvik-sim MiB" "device-sim MiB" "every line ACK"
status=0
for n in "${sizes[@]}"; do
    scenario=$work/s$n
    cp -r simulator/scenarios/example "$scenario"
    awk -v n="$n" 'BEGIN { print "description,text"; for (i = 1; i <= n; ++i) printf "Mąka pszenna nr.%d żółta,\"%d;3,49;B\"\n", i, i }' \
        >"$scenario/records.csv"
    rm -f "$work/port"
    /usr/bin/time -v -o "$work/device.time" "$native/devicesim/device-sim" --port-file "$work/port" \
        --out "$work/goods.txt" --once --timeout 3600 >"$work/device.log" 2>&1 &
    device=$!
    for _ in $(seq 200); do [ -f "$work/port" ] && break; sleep 0.05; done
    code=0
    WINEPATH="Z:$windows/host/full" /usr/bin/time -v -o "$work/sim.time" scripts/wine-run.sh "$WINEPREFIX" \
        "$windows/bin/tarvik-sim.exe" "$scenario" --port "$(cat "$work/port")" >"$work/sim.out" 2>&1 || code=$?
    # device-sim ends by itself once tarvik-sim has closed the link; when the
    # link never opened it is stopped (the child of time, so that time reports).
    for _ in $(seq 100); do kill -0 "$device" 2>/dev/null || break; sleep 0.1; done
    for child in $(pgrep -P "$device" || true); do kill "$child" 2>/dev/null || true; done
    wait "$device" 2>/dev/null || true
    device=
    taken=$(wc -l <"$work/goods.txt")
    whole="yes"
    if [ "$code" -ne 0 ] || [ "$taken" -ne "$n" ] || ! grep -q "($n sent, $n with ACK)" "$work/sim.out"; then
        whole="NO: exit $code, the device took $taken; $(grep '^result' "$work/sim.out" | head -1)"
        status=1
    fi
    seconds=$(elapsed "$work/sim.time")
    printf '%10d  %9s  %12.0f  %15s  %15s  %s\n' "$n" "$seconds" "$(awk -v n="$n" -v s="$seconds" 'BEGIN { print n / s }')" \
        "$(peak "$work/sim.time")" "$(peak "$work/device.time")" "$whole"
    rm -rf "$scenario" "$work/goods.txt" "$work/goods.txt.raw"
done
exit $status
