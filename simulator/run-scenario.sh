#!/usr/bin/env bash
# run-scenario.sh [SCENARIO] [tarvik-sim options ...]: starts device-sim on a
# free loopback port (with the scenario's device.script, if there is one),
# runs tarvik-sim with the scenario against it, then shows what device-sim
# logged and the goods list it received. Without a scenario folder it runs
# the bundled example. The options go to tarvik-sim: -v (every host call),
# -i (answer on the console), -w (answer in real windows), --port N.
# With --serial the link goes over a serial line instead: a socat pty pair,
# one end mapped to the COM port that the register's Param names (the
# prefix's dosdevices/comN link), device-sim --tty on the other end at the
# speed Param gives. Builds nothing (run-main.sh does); KVX_WINDOWS_BUILD
# and KVX_NATIVE_BUILD name other build folders than build/windows and
# build/native. Ctrl-C, SIGINT or SIGTERM stop tarvik-sim in order. Exits
# with tarvik-sim's code (simulator/README.md lists them).
set -euo pipefail
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
    sed -n '2,15s/^# \{0,1\}//p' "$0"
    exit 0
fi
root=$(cd "$(dirname "$0")/.." && pwd)
scenario=$root/simulator/scenarios/example
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
    scenario=$1
    shift
fi
windows=${KVX_WINDOWS_BUILD:-$root/build/windows}
native=${KVX_NATIVE_BUILD:-$root/build/native}

serial=
for argument in "$@"; do [ "$argument" = "--serial" ] && serial=1; done

work=$(mktemp -d)
device=
socat=
unmap=
cleanup() {
    if [ -n "$device" ]; then kill "$device" 2>/dev/null || true; wait "$device" 2>/dev/null || true; fi
    if [ -n "$unmap" ]; then unmap_port; fi
    if [ -n "$socat" ]; then kill "$socat" 2>/dev/null || true; wait "$socat" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
wine_in_prefix() { "$root/scripts/wine-run.sh" "$windows/wineprefix" "$@"; }

# The device's answers, when the scenario scripts them; device-sim reads the
# file itself and names its line when one is wrong.
script=()
[ -e "$scenario/device.script" ] && script=(--script-file "$scenario/device.script")
link=(--port-file "$work/port")
ready=$work/port
if [ -n "$serial" ]; then
    # The register's port and speed: fields 13 and 2 of the first Param entry.
    param=$(sed -n 's/^[[:space:]]*Param[[:space:]]*=[[:space:]]*//p' "$scenario/settings.ini" | head -n 1 | tr -d '\r')
    port=$(echo "$param" | cut -d, -f13 | tr -d ' ' | tr '[:lower:]' '[:upper:]')
    speed=$(echo "$param" | cut -d, -f2 | tr -d ' ')
    if ! [[ $port =~ ^COM[1-9][0-9]{0,2}$ ]] || ! [[ $speed =~ ^[1-9][0-9]*$ ]]; then
        echo "run-scenario: $scenario/settings.ini: Param names no COM port and speed (fields 13 and 2): '$param'" >&2
        exit 2
    fi
    socat -d -d pty,raw,echo=0,link="$work/device-end" pty,raw,echo=0,link="$work/host-end" 2>"$work/socat.log" &
    socat=$!
    for _ in $(seq 200); do
        [ -e "$work/device-end" ] && [ -e "$work/host-end" ] && break
        kill -0 "$socat" 2>/dev/null || break
        sleep 0.05
    done
    if ! [ -e "$work/device-end" ] || ! [ -e "$work/host-end" ]; then
        echo "run-scenario: socat made no pty pair:" >&2
        cat "$work/socat.log" >&2
        exit 2
    fi
    # The port's link in the prefix, and Wine's own mapping of it, which it
    # makes again at each start of its server (COM1 to /dev/ttyS0 and on):
    # both point at the pty's end for the run and are put back after it.
    dosdev="$windows/wineprefix/dosdevices/com${port#COM}"
    wine_in_prefix cmd /c exit >/dev/null 2>&1
    saved_link=$(readlink "$dosdev" || true)
    saved_mapping=$(wine_in_prefix reg query 'HKLM\Software\Wine\Ports' /v "$port" 2>/dev/null |
        tr -d '\r' | sed -n "s/^ *$port *REG_SZ *//p" || true)
    unmap_port() {
        if [ -n "$saved_mapping" ]; then
            wine_in_prefix reg add 'HKLM\Software\Wine\Ports' /v "$port" /d "$saved_mapping" /f >/dev/null 2>&1 || true
        else
            wine_in_prefix reg delete 'HKLM\Software\Wine\Ports' /v "$port" /f >/dev/null 2>&1 || true
        fi
        if [ -n "$saved_link" ]; then ln -sfn "$saved_link" "$dosdev"; else rm -f "$dosdev"; fi
    }
    unmap=1
    wine_in_prefix reg add 'HKLM\Software\Wine\Ports' /v "$port" /d "$work/host-end" /f >/dev/null 2>&1
    ln -sfn "$work/host-end" "$dosdev"
    link=(--tty "$work/device-end" --baud "$speed")
    ready=
fi

# In a session of its own: a Ctrl-C at the terminal is for tarvik-sim, which
# then closes the link; the device is stopped after it.
setsid "$native/devicesim/device-sim" "${link[@]}" --out "$work/goods.txt" --timeout 3600 "${script[@]}" \
    >"$work/device.log" 2>&1 &
device=$!
started() { if [ -n "$ready" ]; then [ -f "$ready" ]; else grep -q '^line 1 opened' "$work/device.log"; fi; }
for _ in $(seq 200); do
    started && break
    kill -0 "$device" 2>/dev/null || break
    sleep 0.05
done
if ! started; then
    echo "run-scenario: device-sim did not start:" >&2
    cat "$work/device.log" >&2
    exit 2
fi
port_option=()
[ -n "$serial" ] || port_option=(--port "$(cat "$work/port")")

# Under Wine a SIGTERM would end tarvik-sim at once, unseen; passed on as
# SIGINT it stops the run in order. The terminal's Ctrl-C reaches it anyway.
WINEPATH="Z:$windows/host/full" "$root/scripts/wine-run.sh" "$windows/wineprefix" \
    "$windows/bin/tarvik-sim.exe" "$scenario" "${port_option[@]}" "$@" <&0 &
sim=$!
trap 'kill -INT "$sim" 2>/dev/null || true' INT TERM
status=
while [ -z "$status" ]; do
    if wait "$sim"; then
        status=0
    else
        code=$?
        # wait also returns when a signal came in; the run is over only when
        # tarvik-sim is.
        kill -0 "$sim" 2>/dev/null || status=$code
    fi
done
trap - INT TERM

kill "$device" 2>/dev/null || true
wait "$device" 2>/dev/null || true
device=
# A scenario that cannot be run never reached the device.
[ "$status" -eq 2 ] && exit 2
echo
echo "device-sim:"
sed 's/^/  /' "$work/device.log"
echo "goods list device-sim received ($(wc -l <"$work/goods.txt") records):"
sed 's/^/  /' "$work/goods.txt"
exit "$status"
