# Sourced by wine-prefix.sh, and so by the scripts that source it: a
# process told by its PID and its start time (field 22 of /proc/PID/stat,
# the kernel's ticks since boot as it started), and a child ended for sure. A run's reapers end the processes the run watched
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
# end_child PID: ends the script's child PID with TERM and takes its status.
# socat's handler only marks a TERM, and its main loop ends on the mark as
# it wakes; a TERM that comes just before the loop goes to sleep is seen
# only when something wakes it. So the TERM goes again, each second, until
# the child has ended (a zombie has).
end_child() {
    local identity ticks=0
    if process_identity "$1"; then
        identity=$REPLY
        # shellcheck disable=SC2086 # its PID and start time
        while still_running $identity; do
            [ $((ticks++ % 10)) -ne 0 ] || kill -TERM "$1" 2>/dev/null || true
            sleep 0.1
        done
    fi
    wait "$1" 2>/dev/null || true
}
