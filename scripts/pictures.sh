#!/usr/bin/env bash
# pictures.sh: remakes the pictures of the plug-in's boxes in docs/, which
# the install guides show. Each box is shown for real: tarvik-sim -w runs a
# scenario made for it (from the bundled example) against device-sim, on an
# Xvfb display of its own with a small window manager (openbox), so that
# each window has its caption; each box is taken with its frame (ImageMagick's
# import) and answered with a key, as a person would. The plug-in's own box
# for a system function found nowhere, which no scenario can bring up, is
# shown by the built DLL itself from tools/not_found_box.c (compiled here
# with MinGW-w64). Needs a build
# (scripts/build.sh); installs the window manager and ImageMagick first
# (scripts/setup.sh --pictures). Wine runs in a prefix of the run's own
# (scripts/wine-prefix.sh), whose server ends with the script.
#
#   first-run-notice.png      the installation notice at an attach while Pytaj is 0
#   send-question.png         the question before a transfer
#   nak-question.png          the question after an answer other than ACK
#   stop-message.png          the message after a silent device stopped the transfer
#   stop-old-host.png         the STOP box: the register table's layout is not the plug-in's
#   old-host-refused.png      the message after it: the plug-in is not loaded
#   missing-service-host-box.png   a missing host service, reported in the host's box
#   missing-host-box.png      the host's box itself missing: the report in the system's box
#   not-found-box.png         the plug-in's own box: a system function found nowhere
#
# The boxes that Wine draws in the system's place carry Wine's own button
# labels, and the simulated host's stand-in box its Yes, No and Cancel: a
# band under those pictures says so, and which button does what.
set -euo pipefail
source "$(dirname "$0")/script-options.sh"
answer_help_and_version "$0" "$@"
cd "$(dirname "$0")/.."
source scripts/wine-prefix.sh
root=$PWD
bash scripts/setup.sh --pictures
windows=$root/build/windows
native=$root/build/native
for built in "$windows/bin/tarvik-sim.exe" "$native/devicesim/device-sim"; do
    [ -x "$built" ] || [ -f "$built" ] || { echo "pictures: $built is missing: run scripts/build.sh first" >&2; exit 2; }
done
# The bands' letters, Polish ones among them.
band_font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
[ -f "$band_font" ] || { echo "pictures: $band_font is missing (Debian's fonts-dejavu-core)" >&2; exit 2; }

work=$(mktemp -d)
wm=
sim=
device=
cleanup() {
    for pid in $sim $device $wm; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
    wine_prefix_end
    rm -rf "$work"
}
trap cleanup EXIT
# The display, before Wine first starts (its desktop keeps the display it
# found); at the end its trap stops it, then runs cleanup.
source scripts/xvfb-session.sh
[ -n "${xvfb_pid:-}" ] || { echo "pictures: no display could be started" >&2; exit 1; }
openbox >"$work/openbox.log" 2>&1 </dev/null &
wm=$!
wine_prefix_start "$windows/wineprefix"
wine_prefix_watch "$xvfb_pid"
wine_prefix_watch "$wm"
prefix=$WINEPREFIX

fail() { echo "pictures: $*" >&2; [ -f "$work/sim.out" ] && cat "$work/sim.out" >&2; exit 1; }

# scenario NAME: a copy of the example in $work/NAME, changed by the lines
# "file|sed expression" on stdin.
scenario() {
    cp -r simulator/scenarios/example "$work/$1"
    while IFS='|' read -r file change; do sed -i "$change" "$work/$1/$file"; done
}

# The host's folder as a shop has it, so that the boxes name a host's path:
# tarvik-sim as TARVIK.exe, beside it the simulated host TARVIK.dll of the
# run's variant and kvx_manager.dll.
host_folder=$prefix/drive_c/Program\ Files/TARVIK
mkdir -p "$host_folder"
cp "$windows/bin/tarvik-sim.exe" "$host_folder/TARVIK.exe"
cp "$windows/bin/kvx_manager.dll" "$host_folder/"
# The program that makes the plug-in show its own box (its comment says how).
i686-w64-mingw32-gcc -O2 -Wall -Wextra -Werror -o "$work/not_found_box.exe" tools/not_found_box.c

# run NAME VARIANT DEVICE_SCRIPT: device-sim with that script and tarvik-sim -w
# with the scenario against it, on the simulated host of that variant.
run() {
    rm -f "$work/port"
    answered=" "
    "$native/devicesim/device-sim" --port-file "$work/port" --out "$work/goods.txt" --script "$3" --timeout 300 \
        >"$work/device.out" 2>&1 &
    device=$!
    for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
    [ -s "$work/port" ] || fail "device-sim did not start"
    cp "$windows/host/$2/TARVIK.dll" "$host_folder/"
    scripts/wine-run.sh "$prefix" 'C:\Program Files\TARVIK\TARVIK.exe' "$work/$1" \
        --port "$(cat "$work/port")" -w >"$work/sim.out" 2>&1 &
    sim=$!
}

# The visible window of that title (a regular expression), once it shows:
# never one already answered, which may linger in the list a moment.
answered=" "
window_titled() {
    for _ in $(seq 1200); do
        for w in $(xdotool search --onlyvisible --name "$1" 2>/dev/null || true); do
            [[ $answered == *" $w "* ]] && continue
            visible "$w" && { echo "$w"; return 0; }
        done
        kill -0 "$sim" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# press TITLE KEYS: the keys in that window (xdotool's names, blank-separated);
# back once the window is gone. Space takes the focused button, the default,
# on its release, so that nothing of the key reaches the box after it; n is
# No, Escape the host's box's Cancel (other).
# The key goes again only while that very window still shows after a long
# wait, so that a slow close never sends it on to the box after it.
press() {
    local w
    w=$(window_titled "$1") || fail "no window \"$1\" came"
    answered+="$w "
    for _ in 1 2 3; do
        visible "$w" || return 0
        # To the focused window through XTEST; then every key released again,
        # since xdotool leaves one down when its window goes at the press,
        # and the display's autorepeat would answer the next box with it.
        # shellcheck disable=SC2086
        xdotool windowfocus --sync "$w" key $2 2>/dev/null || true
        # shellcheck disable=SC2086
        xdotool keyup $2 2>/dev/null || true
        for _ in $(seq 100); do
            visible "$w" || return 0
            sleep 0.1
        done
    done
    fail "the window \"$1\" did not close on $2"
}
visible() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }

# shoot TITLE FILE KEYS [BAND]: that window with its frame into docs/FILE,
# with the lines of BAND under it when given, then the keys.
shoot() {
    local w
    w=$(window_titled "$1") || fail "no window \"$1\" came"
    # Shown and painted: it has the focus, then a moment for its text.
    xdotool windowactivate --sync "$w" 2>/dev/null || true
    sleep 1
    timeout 30 import -frame -window "$w" "$work/shot.png" </dev/null || fail "cannot take the window \"$1\" ($w): $(xdotool search --name . 2>/dev/null | while read -r v; do echo "$v $(xdotool getwindowname "$v")"; done)"
    if [ -n "${4:-}" ]; then
        # The band as wide as the box, its lines wrapped to it.
        local width
        width=$(identify -format %w "$work/shot.png")
        convert "$work/shot.png" \( -size "$((width - 12))x" -background '#fff4c0' -fill black -font "$band_font" \
            -pointsize 12 caption:"$4" -bordercolor '#fff4c0' -border 6 \) -append "$work/shot.png"
    fi
    convert "$work/shot.png" -strip -define png:exclude-chunks=date,time "docs/$2"
    echo "pictures: docs/$2"
    press "$1" "$3"
}

# finish [CODE]: the run ends by itself after its last box, with that code.
finish() {
    local code=0
    wait "$sim" || code=$?
    sim=
    kill "$device" 2>/dev/null || true
    wait "$device" 2>/dev/null || true
    device=
    [ -z "${1:-}" ] || [ "$code" -eq "$1" ] || fail "tarvik-sim ended with $code, not $1"
}

# The first attach and a transfer declined.
scenario notice </dev/null
run notice full ack
shoot '^TARVIK$' first-run-notice.png space
shoot '^uwaga$' send-question.png n
finish 0

# A NAK, and no to the question after it.
printf '%s\n' 'settings.ini|s/^Pytaj=0/Pytaj=1/' | scenario nak
run nak full ack,nak
press '^uwaga$' space
shoot '^uwaga$' nak-question.png n
finish 1

# A silent device at the second record: the plug-in's message after the link closed.
printf '%s\n' 'settings.ini|s/^Pytaj=0/Pytaj=1/' 'scenario.toml|s/^time_unit_ms = 100/time_unit_ms = 10/' | scenario silent
run silent full ack,silent
press '^uwaga$' space
shoot '^TARVIK$' stop-message.png space
finish 1

# A host whose register table has another layout: the STOP box, then the refusal.
printf '%s\n' 'scenario.toml|s/^table_version = 622/table_version = 621/' | scenario old
run old full ack
shoot '^STOP!$' stop-old-host.png space
shoot '^TARVIK$' old-host-refused.png space
finish 3

# A host without 52133, 52356 and 52363: each reported in the host's box
# at its first call, and ignored (Cancel: other, the host's ignore).
printf '%s\n' 'settings.ini|s/^Pytaj=0/Pytaj=1/' | scenario unsized
run unsized unsized ack
press '^uwaga$' space
shoot 'wtyczki$' missing-service-host-box.png Escape "Zastępcze okno symulowanego hosta: Anuluj pomija usługę i praca idzie dalej; Tak i Nie odmawiają jej.
The simulated host's stand-in box: Anuluj ignores the service and work goes on; Tak and Nie refuse it."
press 'wtyczki$' Escape
press 'wtyczki$' Escape
# Every line goes out, each acknowledged.
finish 0

# A host without its box 52028: the report in the system's box, ignored.
printf '%s\n' 'settings.ini|s/^Pytaj=0/Pytaj=1/' | scenario nobox
run nobox no52028 ack
shoot 'WTYCZKI$' missing-host-box.png 'Tab Tab space' "Przyciski Wine. W Windows: Przerwij (odmawia usługi), Ponów próbę, Ignoruj (pomija usługę).
Wine's labels. Windows shows Przerwij (Abort: refuses), Ponów próbę (Retry), Ignoruj (Ignore)."
# The send question through the do-nothing stand-in answers 0, neither yes
# nor no: the command goes on to the host's handler without a transfer.
finish 1

# The plug-in's own box: a function behind 9XUNI.dll found nowhere. OK, and
# the program ends on the system's "procedure not found", as it says.
answered=" "
scripts/wine-run.sh "$prefix" "$work/not_found_box.exe" 'C:\Program Files\TARVIK\kvx_manager.dll' >"$work/sim.out" 2>&1 &
sim=$!
shoot '^Blad wtyczki$' not-found-box.png space
finish 0
