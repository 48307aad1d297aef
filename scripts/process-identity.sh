# Sourced by wine-prefix.sh and run-scenario.sh: a process told by its PID
# and its start time (field 22 of /proc/PID/stat, the kernel's ticks since
# boot as it started). A run's reapers end the processes the run watched
# long after some of them ended, and the kernel gives an ended process's PID
# to a later one (at most 32,768 PIDs on some machines): by PID alone they
# would end, or wait for, someone else's process.
source "$(dirname "${BASH_SOURCE[0]}")/script-options.sh"
sourced_only
# process_identity PID: REPLY set to "PID START"; fails when no process has
# that PID.
process_identity() {
    local stat fields
    { IFS= read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
    read -r -a fields <<<"${stat##*) }"
    REPLY="$1 ${fields[19]:-}"
}
# still_running PID START: whether the process that started at START still
# runs under PID (one that has ended and waits for its parent has ended).
still_running() {
    local stat fields
    { IFS= read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
    read -r -a fields <<<"${stat##*) }"
    [ "${fields[0]:-}" != Z ] && [ "${fields[19]:-}" = "$2" ]
}
