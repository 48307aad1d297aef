#!/usr/bin/env bash
# fuzz.sh [SECONDS]: builds the fuzz targets (preset fuzz) and runs each for
# SECONDS (default 60), side by side, from its seed corpus in
# fuzz/corpus/<target>. Fails if any target finds a crash, a hang, a leak or
# a sanitizer report; what it found is kept in build/fuzz/findings/<target>/,
# to be mended and then kept as a seed. The inputs that reach new code
# gather in build/fuzz/corpus/, so a later run goes on from there.
set -euo pipefail
source "$(dirname "$0")/script-options.sh"
answer_help_and_version "$0" "$@"
cd "$(dirname "$0")/.."
usage="usage: scripts/fuzz.sh [SECONDS]"
seconds=${1:-60}
if [ $# -gt 1 ] || ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
    echo "$usage" >&2
    exit 2
fi

bash scripts/setup.sh
[ -f build/fuzz/CMakeCache.txt ] || cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null

mapfile -t targets < build/fuzz/fuzz_targets.txt
declare -A pids
for target in "${targets[@]}"; do
    [ -d "fuzz/corpus/$target" ] || { echo "fuzz: $target has no seed corpus fuzz/corpus/$target" >&2; exit 1; }
    mkdir -p "build/fuzz/corpus/$target" "build/fuzz/findings/$target"
    dictionary=()
    [ -f "fuzz/$target.dict" ] && dictionary=(-dict="fuzz/$target.dict")
    # New inputs go to the first folder; the seeds are only read. Longer
    # inputs than libFuzzer's default reach the frame parser's 4096-byte limit.
    "build/fuzz/fuzz/$target" -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
        "${dictionary[@]}" -print_final_stats=1 -artifact_prefix="build/fuzz/findings/$target/" \
        "build/fuzz/corpus/$target" "fuzz/corpus/$target" > "build/fuzz/$target.log" 2>&1 &
    pids[$target]=$!
done

status=0
for target in "${targets[@]}"; do
    if wait "${pids[$target]}"; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "build/fuzz/$target.log")
        echo "fuzz: $target: ${runs:-?} runs in ${seconds} s, nothing found"
    else
        status=1
        echo "fuzz: $target FOUND A FAULT (build/fuzz/$target.log, input in build/fuzz/findings/$target/):"
        grep -m 5 -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error|artifact_prefix|Test unit written)' \
            "build/fuzz/$target.log" | sed 's/^/    /' || true
    fi
done
exit $status
