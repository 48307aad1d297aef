#!/bin/sh
# wine-run.sh PREFIX PROGRAM [ARGUMENT ...]: runs a Windows program of the
# build under Wine, in the build's own prefix, made on first use, in a Polish
# locale. A crash ends the program instead of starting Wine's debugger, which
# would wait.
prefix=$1
shift
export WINEPREFIX="$prefix" WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml,winedbg.exe=}"
# Windows in Polish, as the host's users run it: Wine takes its locale from
# LC_ALL, here ANSI code page 1250. The locale must exist (setup.sh makes
# it): without it Wine reads Unix names, paths included, as ASCII.
export LC_ALL=pl_PL.UTF-8
if [ ! -f "$prefix/.made" ]; then
    mkdir -p "$(dirname "$prefix")"
    flock "$prefix.lock" sh -c '[ -f "$WINEPREFIX/.made" ] || { wineboot -i >/dev/null 2>&1 && touch "$WINEPREFIX/.made"; }'
fi
exec wine "$@"
