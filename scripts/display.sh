# Sourced by the scripts that may show windows: usable_display tells
# whether DISPLAY names a display that answers, and if not says why on
# stderr. Wine without one shows nothing and its boxes answer for the
# person.
# Its folder without dirname: usable_display may run with nothing on PATH.
if [[ ${BASH_SOURCE[0]} == */* ]]; then source "${BASH_SOURCE[0]%/*}/script-options.sh"; else source script-options.sh; fi
sourced_only
usable_display() {
    if [ -z "${DISPLAY:-}" ]; then
        echo "$1: -w: no display to show the questions on (DISPLAY is not set)" >&2
        return 1
    fi
    if command -v xdotool >/dev/null; then
        xdotool getdisplaygeometry >/dev/null 2>&1 && return 0
    elif [[ $DISPLAY =~ ^:([0-9]+) ]]; then
        [ ! -S "/tmp/.X11-unix/X${BASH_REMATCH[1]}" ] || return 0
    else
        return 0
    fi
    echo "$1: -w: the display $DISPLAY does not answer" >&2
    return 1
}
