#!/usr/bin/env bash
# run-scenario.sh [OPTIONS] [SCENARIO] [OPTIONS]: starts device-sim on a
# free loopback port (with the scenario's device.script, if there is one),
# runs tarvik-sim with the scenario against it, then shows what device-sim
# logged and the goods list it received. Without a scenario folder it runs
# the bundled example; one whose name starts with "-" goes after "--". The
# options, in any order, go to tarvik-sim: -v (every host call), -q (only
# the problems and the summary, here without device-sim's log and goods
# list), -i (answer on the console, t/tak/y, n/nie, o), -w (answer in real
# windows: DISPLAY must name a display that answers), --serial, --plugin
# PATH (that plug-in file in place of the build's, e.g. the release build's
# build/release/kvx_manager.dll), --trace FILE (the whole trace to FILE),
# --unchecked-param (go on with a register's Param that tarvik-sim's check
# refuses).
# --keep DIR keeps the run's evidence in DIR, made if need be, whichever
# way the run ends: trace.txt (the whole trace), device-sim.log (the
# device's journal), goods.txt and goods.raw (what it stored). A --trace
# FILE or --keep DIR that cannot be written is refused before anything
# runs (exit 2). The summary at the end adds what the device stored. The
# device's port is this script's to set: --port is refused.
# With --serial the link goes over a serial line instead: a socat pty pair,
# one end mapped to the COM port that the register's Param names, device-sim
# --tty on the other end at the speed Param gives; a Param that names no
# port and speed for a line gets none, and tarvik-sim, run without a
# device, names its fault. Each run has a Wine prefix of its own
# (scripts/wine-prefix.sh), so runs side by side never touch each other,
# nor the build's prefix. Builds nothing (run-main.sh
# does); KVX_WINDOWS_BUILD and KVX_NATIVE_BUILD name other build folders
# than build/windows and build/native. Ctrl-C, SIGINT or SIGTERM, from the
# first instant, to the script or to its whole process group, stop the run
# in order (exit 4). Exits with tarvik-sim's code (simulator/README.md lists
# them), or 6 when tarvik-sim ended without its result line (killed, or
# its Wine server ended), or 7 when --keep could not copy the evidence of a
# run that else went through.
set -euo pipefail

# waited NAME PID: NAME set to the exit code of PID, a child, once it has
# ended. wait also returns when a trapped signal comes in (the trap sets
# signalled); a wait that came back just as the signal did has taken the
# status already: the next one finds no child (127). And bash 5.2 may lose
# a status that came during the trap (the next wait gives -1): then NAME is
# empty.
signalled=
waited() {
    local -n waited_code=$1
    local code previous=
    waited_code=
    while :; do
        signalled=
        code=0
        wait "$2" 2>/dev/null || code=$?
        if [ -n "$previous" ] && [ "$code" -lt 0 ]; then return 0; fi
        if [ "$code" -eq 127 ] && [ -n "$previous" ]; then
            waited_code=$previous
            return 0
        fi
        if [ -z "$signalled" ]; then
            waited_code=$code
            return 0
        fi
        previous=$code
    done
}

# ignores PID SIGNAL: whether the process PID ignores SIGNAL, as the system
# has it (its SigIgn). The file is read whole: read line by line, it shifts
# under the reader as the process runs.
ignores() {
    local all= mask
    { IFS= read -r -d '' all </proc/"$1"/status; } 2>/dev/null || true
    [[ $all == *$'\n'SigIgn:* ]] || return 1
    mask=${all#*$'\n'SigIgn:}
    mask=${mask%%$'\n'*}
    mask=${mask//[[:space:]]/}
    [ -n "$mask" ] && (((0x$mask >> ($2 - 1)) & 1))
}

# The script is two processes. The one started, the front, takes the stops
# and runs nothing but the run itself, the back: bash started again on this
# file, in a session of its own, which the front waits for with wait. So a
# signal to the caller's process group (Ctrl-C at a terminal, timeout's
# SIGTERM) reaches the front alone, never a command the run is waiting on,
# and the front, waiting in wait, takes it at once. It passes each stop on
# to the back as SIGTERM, which the back takes whatever it is waiting on.
# Before the back has its handler in place, that SIGTERM ends it, having
# done nothing, or, still a copy of the front, it is lost as the copy
# becomes the back: so the stop is also the front's SIGUSR2 ignored, which
# the back looks at once its handler is there.
if [ "${RUN_SCENARIO_FRONT:-}" != "$PPID" ]; then
    # A run that someone asks to stop must stop. Started with SIGINT ignored,
    # as bash starts the background jobs of a script, which no trap undoes,
    # the script starts again with SIGINT at its default.
    if ignores $$ 2; then exec env --default-signal=INT "$BASH" "$0" "$@"; fi
    stop_asked=
    back=
    pass_on() {
        stop_asked=1
        trap '' USR2
        [ -z "$back" ] || kill -TERM "$back" 2>/dev/null || true
    }
    trap 'signalled=1; pass_on' INT TERM
    RUN_SCENARIO_FRONT=$$ setsid "$BASH" "$0" "$@" <&0 &
    back=$!
    [ -z "$stop_asked" ] || pass_on
    waited status "$back"
    if [ -n "$stop_asked" ] && [ "${status:-143}" -eq 143 ]; then
        # The back ended of the stop before it had its handler, having done
        # nothing (until setsid has made its session it is in the group
        # too); or bash lost the status of a back that ended as it stopped.
        [ -z "$status" ] || echo "run-scenario: interrupted before tarvik-sim ran: nothing sent" >&2
        exit 4
    fi
    exit "$status"
fi

# The back. The stop is taken from the first instant. Before tarvik-sim has
# its control handler in place a SIGINT would end it unseen, so the stop is
# also a file, which tarvik-sim looks for once it is ready (it makes the
# ready file first): either order ends in a stop.
stopping=
work=
sim=
on_stop() {
    stopping=1
    signalled=1
    [ -z "$work" ] || : >"$work/stop"
    pass_stop_on
}
pass_stop_on() { if [ -n "$sim" ] && [ -f "$work/ready" ]; then kill -INT "$sim" 2>/dev/null || true; fi; }
trap on_stop INT TERM
# A stop that came before the handler.
if ignores "$PPID" 12; then on_stop; fi
device=
socat=
sim_done=
cleanup() {
    local code=$1
    if [ -n "$sim" ] && [ -z "$sim_done" ]; then kill -INT "$sim" 2>/dev/null || true; fi
    if [ -n "$device" ]; then kill "$device" 2>/dev/null || true; wait "$device" 2>/dev/null || true; fi
    # The run's Wine before the line, as the reaper below has it.
    [ -z "$work" ] || wine_prefix_end
    if [ -n "$socat" ]; then end_child "$socat"; fi
    # Evidence lost fails a run that else went through, with a code of its own.
    if [ -n "$work" ]; then keep_evidence || [ "$code" -ne 0 ] || code=$EvidenceLost; rm -rf "$work"; fi
    # A stop before tarvik-sim ran is a stop too, whatever it cut short.
    if [ -n "$stopping" ] && [ -z "$sim_done" ] && [ "$code" -ne 2 ]; then
        echo "run-scenario: interrupted before tarvik-sim ran: nothing sent" >&2
        exit 4
    fi
    exit "$code"
}
trap 'cleanup $?' EXIT
# What --keep keeps: files of the run's folder, each as FILE or FILE:NAME
# (the name it is kept under); the trace is the --trace file when one is
# named.
evidence=(trace.txt device.log:device-sim.log goods.txt goods.txt.raw:goods.raw)
# What --keep keeps, as far as the run came; the device has stopped. False
# when a copy failed.
keep_evidence() {
    [ -n "$keep" ] || return 0
    local from to kept=() lost=
    for from in "${evidence[@]}"; do
        to=$keep/${from##*:}
        from=$work/${from%%:*}
        [ "$to" != "$keep/trace.txt" ] || from=${trace:-$from}
        [ -f "$from" ] || continue
        [ "$from" -ef "$to" ] || cp -f "$from" "$to" ||
            { echo "run-scenario: --keep: cannot copy to $to" >&2; lost=1; continue; }
        kept+=("${to##*/}")
    done
    [ -n "$quiet" ] || [ ${#kept[@]} -eq 0 ] || echo "kept in $keep: ${kept[*]}"
    [ -z "$lost" ]
}

# The top folder, absolute: Wine is given paths below it.
if [[ $0 == */* ]]; then root=${0%/*}/..; else root=..; fi
CDPATH= cd -- "$root"
root=$PWD
cd -- "$OLDPWD"
source "$root/scripts/script-options.sh"
answer_help_and_version "$0" "$@"

# Exit codes of the script's own, beside tarvik-sim's: a run without its
# result line, and tarvik-sim's code for a trace that lost its end, which
# the script gives to evidence that --keep could not copy too.
NoResultLine=6
EvidenceLost=7
fail() { echo "run-scenario: $1" >&2; exit 2; }
# Whether FILE can be written, for OPTION, before anything runs; it is left
# as it is. An existing one is opened for appending and written no bytes,
# which a file that takes no write refuses too (/dev/full, a kernel file); a
# new one is made and removed again, where a folder that refuses new files
# (root's too, in /sys or /proc) says so; a FIFO is not opened, since its
# reader may come after.
can_write() {
    local option=$1 file=$2
    [ ! -d "$file" ] || fail "$option: $file is a folder"
    [ ! -p "$file" ] || return 0
    LC_ALL=C perl -e 'use Fcntl;
        my ($option, $file) = @ARGV;
        my $made = !-e $file;
        my $flags = $made ? O_WRONLY | O_CREAT | O_EXCL : O_WRONLY | O_APPEND | O_NONBLOCK;
        my $out;
        if (!sysopen($out, $file, $flags) || !defined syswrite($out, "", 0)) {
            print STDERR "run-scenario: $option: cannot write $file: $!\n";
            exit 2;
        }
        unlink $file if $made;' -- "$option" "$file" || exit 2
}

scenario=
options=()
serial=
windows_answers=
quiet=
trace=
keep=
# An option's value: the next argument, or after "=".
valued() {
    local option=$1 value=$2
    [ -n "$value" ] || fail "$option: the path is empty"
    case $option in
    --plugin) options+=(--plugin "$value") ;;
    --trace) trace=$value; options+=(--trace "$value") ;;
    --keep) keep=$value ;;
    esac
}
while [ $# -gt 0 ]; do
    case $1 in
    --plugin | --trace | --keep)
        [ $# -ge 2 ] || fail "$1 needs a path"
        valued "$1" "$2"
        shift 2
        continue ;;
    --plugin=* | --trace=* | --keep=*)
        valued "${1%%=*}" "${1#*=}"
        shift
        continue ;;
    --)
        shift
        [ $# -le 1 ] || fail "one scenario folder only, after --: $*"
        [ $# -eq 0 ] || { [ -z "$scenario" ] || fail "one scenario folder only: '$scenario' and '$1'"; scenario=$1; }
        break ;;
    --port | --port=*) fail "--port is not an option here: the script starts device-sim on a free port and sets it itself" ;;
    -*)
        case $1 in --serial) serial=1 ;; --windows | -w* | -[!-]*w*) windows_answers=1 ;; esac
        case $1 in --quiet | -q* | -[!-]*q*) quiet=1 ;; esac
        options+=("$1") ;;
    *)
        [ -z "$scenario" ] || fail "one scenario folder only: '$scenario' and '$1'"
        scenario=$1 ;;
    esac
    shift
done
[ -n "$scenario" ] || scenario=$root/simulator/scenarios/example
# The trace file and the folder for the evidence, before anything runs that
# they should keep.
[ -z "$trace" ] || can_write --trace "$trace"
if [ -n "$keep" ]; then
    [ ! -e "$keep" ] || [ -d "$keep" ] || fail "--keep: $keep is not a folder"
    mkdir -p "$keep" 2>/dev/null || fail "--keep: cannot make the folder $keep"
    for kept in "${evidence[@]}"; do
        kept=$keep/${kept##*:}
        [ ! -e "$kept" ] || [ -f "$kept" ] || fail "--keep: $kept is not a file"
        can_write --keep "$kept"
    done
fi
windows=${KVX_WINDOWS_BUILD:-$root/build/windows}
native=${KVX_NATIVE_BUILD:-$root/build/native}

# Answers in windows need a display that answers.
source "$root/scripts/display.sh"
[ -z "$windows_answers" ] || usable_display run-scenario || exit 2

source "$root/scripts/own-folder.sh"
source "$root/scripts/wine-prefix.sh"
own_folder work "${TMPDIR:-/tmp}"
[ -z "$stopping" ] || : >"$work/stop"
# The reaper, for a script killed outright (SIGKILL). The front gone, it
# stops the run in order, as a signal does; the back gone with its work
# folder still there, it ends each process of the run by its PID and start
# time (listed by watch_process), keeps the evidence and removes the
# folder. It ends with the script: the front's end is its cue.
: >"$work/pids"
(
    trap - TERM
    tail -s 0.1 --pid="$PPID" -f /dev/null
    kill -TERM $$ 2>/dev/null || true
    tail -s 0.1 --pid=$$ -f /dev/null
    [ -d "$work" ] || exit 0
    # The run's Wine before the line: socat's end hangs up the pty that the
    # run's server holds as its terminal, and a server hung up while it ends
    # may die before its services, which then outlive it and its prefix.
    # Under the lock of the prefix's folder, which the prefix's own reaper
    # (scripts/wine-prefix.sh) holds while it ends Wine and removes the
    # folder: never a wineserver in a prefix half removed.
    if [ -s "$work/wine-prefix" ]; then
        read -r prefix <"$work/wine-prefix"
        if exec 9<"${prefix%/*}"; then
            flock 9
            if [ -d "$prefix" ]; then
                WINEPREFIX=$prefix wineserver -k || true
                WINEPREFIX=$prefix wineserver -w || true
            fi
            exec 9<&-
        fi
    fi
    # Each by its PID and start time: a PID may be someone else's by now.
    while read -r pid start; do
        ! still_running "$pid" "$start" || kill -TERM "$pid" 2>/dev/null || true
    done <"$work/pids"
    while read -r pid start; do
        while still_running "$pid" "$start"; do sleep 0.1; done
    done <"$work/pids"
    keep_evidence
    rm -rf "$work"
) </dev/null >/dev/null 2>&1 &
watch_process() { wine_prefix_watch "$1"; if process_identity "$1"; then echo "$REPLY" >>"$work/pids"; fi; }
stopped_yet() { [ -z "$stopping" ] || exit 4; }
# value NAME COMMAND [ARGUMENT ...]: NAME set to the first line COMMAND
# writes, read back from a file of the run's folder.
value() {
    local -n value_of=$1
    shift
    "$@" >"$work/value"
    value_of=
    IFS= read -r value_of <"$work/value" || true
}

wine_prefix_start "$windows/wineprefix"
echo "$WINEPREFIX" >"$work/wine-prefix"
stopped_yet

# The device's answers, when the scenario scripts them; device-sim reads the
# file itself and names its line when one is wrong.
script=()
[ -e "$scenario/device.script" ] && script=(--script-file "$scenario/device.script")
link=(--port-file "$work/port")
ready=$work/port
if [ -n "$serial" ]; then
    # The register's port and speed: fields 13 and 2 of the first Param entry.
    value param sed -n 's/^[[:space:]]*Param[[:space:]]*=[[:space:]]*//p' "$scenario/settings.ini"
    param=${param//$'\r'/}
    IFS=, read -r -a fields <<<"$param"
    port=${fields[12]:-}
    port=${port// /}
    port=${port^^}
    speed=${fields[1]:-}
    speed=${speed// /}
    if ! [[ $port =~ ^COM[1-9][0-9]{0,2}$ ]] || ! [[ $speed =~ ^[1-9][0-9]*$ ]]; then
        # No line to make, and no device for it: tarvik-sim names the fault
        # from what the host read of Param (or, with --unchecked-param,
        # finds no port), and nothing reaches a device.
        echo "run-scenario: $scenario/settings.ini: Param names no COM port and speed for a line (fields 13 and 2):" \
            "'$param': tarvik-sim runs without a device" >&2
        serial=unmapped
    fi
fi
if [ "$serial" = 1 ]; then
    # In a session of its own: a Ctrl-C at the terminal is for tarvik-sim;
    # the line stays until the run has closed it.
    setsid socat -d -d pty,raw,echo=0,link="$work/device-end" pty,raw,echo=0,link="$work/host-end" \
        2>"$work/socat.log" </dev/null &
    socat=$!
    watch_process "$socat"
    # Until it has made both ends, or has ended.
    until { [ -e "$work/device-end" ] && [ -e "$work/host-end" ]; } || ! kill -0 "$socat" 2>/dev/null; do
        stopped_yet
        sleep 0.05
    done
    if ! [ -e "$work/device-end" ] || ! [ -e "$work/host-end" ]; then
        stopped_yet
        echo "run-scenario: socat made no pty pair:" >&2
        cat "$work/socat.log" >&2
        exit 2
    fi
    # The port in the run's own prefix: its dosdevices link, and Wine's own
    # mapping of it, which it makes again at each start of its server (COM1
    # to /dev/ttyS0 and on). Both go with the prefix at the end.
    "$root/scripts/wine-run.sh" "$WINEPREFIX" reg add 'HKLM\Software\Wine\Ports' /v "$port" /d "$work/host-end" /f \
        >/dev/null 2>&1
    ln -sfn "$work/host-end" "$WINEPREFIX/dosdevices/com${port#COM}"
    link=(--tty "$work/device-end" --baud "$speed")
    ready=
fi
stopped_yet

# The device's log is there before device-sim is: on a line its ready
# signal is its "line 1 opened", which is looked for from the first instant,
# and the background job opens the file only once it runs.
: >"$work/device.log"
: >"$work/goods.txt"
device=
if [ "$serial" = unmapped ]; then
    echo "not started: no line made" >"$work/device.log"
else
    # In a session of its own: a Ctrl-C at the terminal is for tarvik-sim,
    # which then closes the link; the device is stopped after it.
    setsid "$native/devicesim/device-sim" "${link[@]}" --out "$work/goods.txt" --timeout 3600 "${script[@]}" \
        >"$work/device.log" 2>&1 </dev/null &
    device=$!
    watch_process "$device"
    started() { if [ -n "$ready" ]; then [ -f "$ready" ]; else grep -q '^line 1 opened' "$work/device.log"; fi; }
    # Until it is ready, or has ended (its own time limit ends it in any case).
    until started || ! kill -0 "$device" 2>/dev/null; do
        stopped_yet
        sleep 0.05
    done
    if ! started; then
        stopped_yet
        echo "run-scenario: device-sim did not start:" >&2
        cat "$work/device.log" >&2
        exit 2
    fi
fi
port_option=()
if [ -z "$serial" ]; then
    IFS= read -r device_port <"$work/port" || true
    port_option=(--port "$device_port")
fi
stopped_yet

# tarvik-sim in a session of its own too, so that a signal to the script's
# process group reaches the script alone, which passes it on as SIGINT in
# order: under Wine a SIGTERM would end tarvik-sim at once, unseen. Its
# trace goes on to the terminal through tee, and into a file, where its
# result line is looked for. It reads the terminal (-i) as any program does.
# The whole trace, for --keep, unless --trace names a file for it.
kept_trace=()
[ -z "$keep" ] || [ -n "$trace" ] || kept_trace=(--trace "$work/trace.txt")
mkfifo "$work/sim.pipe"
setsid tee "$work/sim.out" <"$work/sim.pipe" &
tee=$!
watch_process "$tee"
TARVIK_SIM_READY_FILE="Z:$work/ready" TARVIK_SIM_STOP_FILE="Z:$work/stop" WINEPATH="Z:$windows/host/full" \
    setsid "$root/scripts/wine-run.sh" "$WINEPREFIX" "$windows/bin/tarvik-sim.exe" \
    "${port_option[@]}" "${options[@]}" "${kept_trace[@]}" -- "$scenario" <&0 >"$work/sim.pipe" &
sim=$!
# A stop that came before sim was set, once tarvik-sim had checked for the
# stop file, is passed on here.
[ -z "$stopping" ] || pass_stop_on
watch_process "$sim"
# The run is over only when tarvik-sim is.
waited status "$sim"
# Only a stop interrupts the wait: a status bash lost is the stop's.
[ -n "$status" ] || status=4
sim_done=1
# Should tarvik-sim have died before it opened the pipe, tee is let go.
exec 3<>"$work/sim.pipe"
exec 3>&-
wait "$tee" 2>/dev/null || true

if [ -n "$device" ]; then
    kill "$device" 2>/dev/null || true
    wait "$device" 2>/dev/null || true
fi
device=
# A scenario that cannot be run never reached the device.
[ "$status" -eq 2 ] && exit 2
if ! grep -q '^result: ' "$work/sim.out"; then
    echo "run-scenario: tarvik-sim ended (exit $status) without its result line: killed, or its Wine server ended" >&2
    status=$NoResultLine
fi
# The summary's last line: what the device stored (device-sim keeps the
# records it answered with ACK), beside the records that went through
# with ACK in every transfer of the run.
value stored wc -l <"$work/goods.txt"
value acknowledged awk '/^  went through with ACK: *[0-9]+$/ { n += $NF } END { print n }' "$work/sim.out"
# The record whose line went out and whose answer a stop cut short: the
# device may have stored it (its ACK on the way, or still to come).
value unanswered sed -n 's/^  stopped: *at \(record [0-9]* (records\.csv:[0-9]*)\): no answer, the run was interrupted.*/\1/p' \
    "$work/sim.out"
if [ -n "$acknowledged" ]; then
    if [ "$stored" -eq "$acknowledged" ]; then
        relation="as many as went through with ACK"
    elif [ -n "$unanswered" ] && [ "$stored" -eq $((acknowledged + 1)) ]; then
        relation="but $acknowledged went through with ACK: it stored $unanswered too, whose line went out and whose"
        relation+=" answer the stop did not wait for"
    else
        relation="but $acknowledged went through with ACK"
    fi
    records=records
    [ "$stored" -ne 1 ] || records=record
    echo "  the device stored:      $stored $records (device-sim's goods list), $relation"
fi
[ -z "$quiet" ] || exit "$status"
# The device's log and goods as text: a control byte in a record is shown
# as \xHH, never sent to the terminal as it is.
escaped() { LC_ALL=C perl -pe 's/([\x00-\x08\x0B-\x1F\x7F])/sprintf("\\x%02X", ord $1)/ge; s/^/  /' "$1"; }
echo
echo "device-sim:"
escaped "$work/device.log"
echo "goods list device-sim received ($stored records):"
escaped "$work/goods.txt"
exit "$status"
