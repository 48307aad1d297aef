#!/bin/sh
# wine-run.sh PREFIX PROGRAM [ARGUMENT ...]: runs a Windows program of the
# build under Wine, in the build's own prefix, made on first use, in a Polish
# locale. A crash ends the program instead of starting Wine's debugger, which
# would wait. Inside a run that has a prefix of its own (scripts/wine-prefix.sh
# exports WINE_RUN_TEMPLATE and WINE_RUN_PREFIX), a PREFIX that names the
# run's template is taken to mean the run's own prefix: ctest's emulator
# names the build's prefix.
. "$(dirname "$0")/script-options.sh"
answer_help_and_version "$0" ${1+"$1"}
prefix=$1
shift
if [ -n "${WINE_RUN_PREFIX:-}" ] && [ -n "${WINE_RUN_TEMPLATE:-}" ] && [ "$prefix" -ef "$WINE_RUN_TEMPLATE" ]; then
    prefix=$WINE_RUN_PREFIX
fi
export WINEPREFIX="$prefix" WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml,winedbg.exe=}"
# Windows in Polish, as the host's users run it: Wine takes its locale from
# LC_ALL, here ANSI code page 1250. The locale must exist (setup.sh makes
# it): without it Wine reads Unix names, paths included, as ASCII.
export LC_ALL=pl_PL.UTF-8
if [ ! -f "$prefix/.made" ]; then
    mkdir -p "$(dirname "$prefix")"
    # Made whole before .made says so: wineboot's server, which saves the
    # registry as it ends, is waited for, so that a copy taken after it
    # (scripts/wine-prefix.sh) is never half written.
    flock "$prefix.lock" sh -c '[ -f "$WINEPREFIX/.made" ] ||
        { wineboot -i >/dev/null 2>&1 && wineserver -w && touch "$WINEPREFIX/.made"; }'
fi
[ $# -gt 0 ] || exit 0
exec wine "$@"
