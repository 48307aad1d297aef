#!/usr/bin/env bash
# size.sh [RECORDS ...]: the main job at real size. For each table size
# (10,000, 100,000 and 1,000,000 records unless given) it makes a scenario,
# runs device-sim and tarvik-sim against each other on loopback, checks that
# every line was sent and acknowledged and that the device took them all, and
# prints the run's wall time, the time per record of the transfer alone (from
# the trace's lines as they come: the tenth sent to the last, without Wine's
# start and the attach) and each process's peak resident memory
# (/usr/bin/time -v). Builds nothing: run scripts/build.sh (or run-main.sh) first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/script-options.sh"
answer_help_and_version "$0" "$@"
windows=${KVX_WINDOWS_BUILD:-$root/build/windows}
native=${KVX_NATIVE_BUILD:-$root/build/native}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000 1000000)
for n in "${sizes[@]}"; do
    case $n in
    '' | *[!0-9]* | 0*) echo "size.sh: a size must be a whole number of at least 100, not '$n'" >&2; exit 2 ;;
    esac
    # Smaller transfers trace each line instead of each tenth.
    [ "$n" -ge 100 ] || { echo "size.sh: a size must be at least 100, not $n" >&2; exit 2; }
done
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

# Seconds from the trace's line "sent FROM of N records" to its last.
transfer_span() {
    awk -v from="sent $2 of $3 records" -v to="sent $3 of $3 records" \
        'index($0, from) { start = $1 } index($0, to) && start != "" { printf "%.6f", $1 - start; exit }' "$1"
}

bash bench/machine.sh
echo "time: the run's wall time, Wine's start included; per record: the transfer alone, from the tenth record sent to the last"
printf '%10s  %9s  %14s  %12s  %15s  %15s  %s\n' records "time (s)" "us per record" "records/s" "tarvik-sim MiB" \
    "device-sim MiB" "every line ACK"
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
        "$windows/bin/tarvik-sim.exe" "$scenario" --port "$(cat "$work/port")" 2>&1 |
        while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done >"$work/sim.out" || code=$?
    # device-sim ends by itself once tarvik-sim has closed the link; when the
    # link never opened it is stopped (the child of time, so that time reports).
    for _ in $(seq 100); do kill -0 "$device" 2>/dev/null || break; sleep 0.1; done
    for child in $(pgrep -P "$device" || true); do kill "$child" 2>/dev/null || true; done
    wait "$device" 2>/dev/null || true
    device=
    taken=$(wc -l <"$work/goods.txt")
    whole="yes"
    if [ "$code" -ne 0 ] || [ "$taken" -ne "$n" ] || ! grep -q "($n sent, $n with ACK)" "$work/sim.out"; then
        whole="NO: exit $code, the device took $taken; $(grep -m1 '^[0-9.]* result' "$work/sim.out" | cut -d' ' -f2-)"
        status=1
    fi
    seconds=$(elapsed "$work/sim.time")
    span=$(transfer_span "$work/sim.out" $((n / 10)) "$n")
    per_record="-"
    rate="-"
    if [ -n "$span" ]; then
        per_record=$(awk -v s="$span" -v n="$n" 'BEGIN { printf "%.1f", s * 1e6 / (n - int(n / 10)) }')
        rate=$(awk -v s="$span" -v n="$n" 'BEGIN { printf "%.0f", (n - int(n / 10)) / s }')
    fi
    printf '%10d  %9s  %14s  %12s  %15s  %15s  %s\n' "$n" "$seconds" "$per_record" "$rate" \
        "$(peak "$work/sim.time")" "$(peak "$work/device.time")" "$whole"
    rm -rf "$scenario" "$work/goods.txt" "$work/goods.txt.raw"
done
exit $status
