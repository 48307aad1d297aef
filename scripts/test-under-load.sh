#!/usr/bin/env bash
# test-under-load.sh [RUNS]: the whole suite (scripts/test.sh) RUNS times
# (default 10), one after the other, on two processors only (CPUS, default
# 0,1), beside eight busy loops pinned to the same two: a small, loaded
# machine, such as CI may be. Prints each run's wall time, the load average
# as it ended and its result (with the tests that failed), then how many
# passed; exits 0 when every run passed, 1 otherwise. Each run's output is
# kept in build/test-under-load/run-N.log. The busy loops are the script's
# own, ended with it whatever way it ends (one that ended during a run is
# told and started again); nothing else is stopped.
set -euo pipefail
source "$(dirname "$0")/script-options.sh"
answer_help_and_version "$0" "$@"
cd "$(dirname "$0")/.."
runs=${1:-10}
cpus=${CPUS:-0,1}
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "test-under-load: RUNS must be a whole number of at least 1, not '$runs'" >&2; exit 2; }
taskset -c "$cpus" true 2>/dev/null || { echo "test-under-load: CPUS '$cpus' are not processors taskset can pin to" >&2; exit 2; }

loops=()
end_loops() { [ ${#loops[@]} -eq 0 ] || kill "${loops[@]}" 2>/dev/null || true; }
trap end_loops EXIT
trap 'exit 4' INT TERM
# The eight loops, each started again should it have ended (another's
# clean-up may end them); alive counts those still there since the last start.
start_loops() {
    local i
    alive=0
    for ((i = 0; i < 8; i++)); do
        if [ -n "${loops[i]:-}" ] && kill -0 "${loops[i]}" 2>/dev/null; then
            alive=$((alive + 1))
            continue
        fi
        taskset -c "$cpus" sh -c 'while :; do :; done' </dev/null >/dev/null 2>&1 &
        loops[i]=$!
    done
}
start_loops

mkdir -p build/test-under-load
echo "test-under-load: $runs runs of scripts/test.sh on processors $cpus beside ${#loops[@]} busy loops" \
    "($(nproc --all) processors in the machine)"
passed=0
for ((run = 1; run <= runs; run++)); do
    log=build/test-under-load/run-$run.log
    start=$SECONDS
    if taskset -c "$cpus" bash scripts/test.sh >"$log" 2>&1; then
        result=passed
        passed=$((passed + 1))
    else
        failed=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (\(Failed\|Timeout\|Not Run\|SEGFAULT\|Subprocess aborted\).*/\1 (\2)/p' "$log" |
            tr '\n' ';' | sed 's/;$//; s/;/, /g')
        result="FAILED${failed:+: $failed}"
    fi
    read -r one five fifteen _ </proc/loadavg
    start_loops
    echo "run $run: $((SECONDS - start)) s, load average $one $five $fifteen, busy loops alive to the end $alive of 8," \
        "$result"
done
echo "test-under-load: $passed of $runs runs passed"
[ "$passed" -eq "$runs" ]
