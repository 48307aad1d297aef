#!/usr/bin/env bash
# wine-leftovers.sh [--wait SECONDS] FOLDER: whether any process still
# runs in a Wine prefix below FOLDER, the folder of a suite's runs
# (scripts/test.sh gives its tests' runs one, KVX_WINE_RUNS). A process
# is found by the prefix it was started in (WINEPREFIX in its environment
# as it began), not by who started it: Wine's services outlive the program
# that started them, and a killed run's reaper is no one's child. Processes
# on their way out (a run's reaper at its work, a program its server has
# just killed) are waited for, up to SECONDS (60), saying so once. Each
# prefix with processes left is named, with them and the test that started
# them (KVX_TEST_NAME in their environment, which the tests set), and the
# exit code is 1; 0 when there are none. It ends nothing, and looks at no
# other folder's prefixes, so that suites of other clones, or of this one,
# run on beside it.
set -euo pipefail
source "$(dirname "$0")/script-options.sh"
answer_help_and_version "$0" "$@"
wait_seconds=60
if [ $# -eq 3 ] && [ "$1" = --wait ] && [[ $2 =~ ^[0-9]+$ ]]; then
    wait_seconds=$((10#$2))
    shift 2
fi
if [ $# -ne 1 ] || [ -z "$1" ]; then
    echo "usage: wine-leftovers.sh [--wait SECONDS] FOLDER" >&2
    exit 2
fi
folder=${1%/}
# What this script starts is no leftover of the folder's.
unset WINEPREFIX

# The processes in a prefix below the folder, one a line: the prefix, the
# PID, the test and the command line, separated by tabs.
left=()
find_left() {
    local entry pid variable prefix test state command
    left=()
    for entry in /proc/[0-9]*; do
        pid=${entry#/proc/}
        [ "$pid" != $$ ] || continue
        local environment=()
        mapfile -d '' -t environment 2>/dev/null <"$entry/environ" || continue
        prefix= test=
        for variable in "${environment[@]}"; do
            case $variable in
            WINEPREFIX=*) prefix=${variable#*=} ;;
            KVX_TEST_NAME=*) test=${variable#*=} ;;
            esac
        done
        case $prefix in "$folder"/*) ;; *) continue ;; esac
        # A zombie has ended; its parent has yet to take its status.
        IFS= read -r state 2>/dev/null <"$entry/stat" || continue
        state=${state##*) }
        [ "${state%% *}" != Z ] || continue
        local words=()
        mapfile -d '' -t words 2>/dev/null <"$entry/cmdline" || true
        command="${words[*]}"
        # One line each: a bash -c script's newlines and tabs as blanks.
        command=${command//[$'\n\t']/ }
        left+=("$prefix"$'\t'"$pid"$'\t'"${test:-(no test named)}"$'\t'"$command")
    done
}

find_left
[ ${#left[@]} -gt 0 ] || exit 0
echo "wine-leftovers: waiting for ${#left[@]} processes in the prefixes of $folder to end" >&2
for ((end = SECONDS + wait_seconds; SECONDS < end;)); do
    sleep 0.2
    find_left
    [ ${#left[@]} -gt 0 ] || exit 0
done
echo "wine-leftovers: processes alive in the prefixes of $folder:" >&2
printf '%s\n' "${left[@]}" | sort | awk -F '\t' '
    $1 != prefix { prefix = $1; print "  prefix " $1 ", started by " $3 ":" }
    { print "    " $2 " " $4 }' >&2
exit 1
