# Sourced by the scripts that run Windows programs: one persistent wineserver
# for the build's prefix while they run, stopped again when they end.
export WINEPREFIX="$PWD/build/windows/wineprefix" WINEDEBUG=-all
scripts/wine-run.sh "$WINEPREFIX" cmd /c exit >/dev/null 2>&1 || true
wineserver -p >/dev/null 2>&1 </dev/null &
# After whatever the script had to do at its end (scripts/xvfb-session.sh).
previous_exit_trap=$(trap -p EXIT | sed -e "s/^trap -- '//" -e "s/' EXIT\$//")
trap "wineserver -k >/dev/null 2>&1 || true; ${previous_exit_trap:-true}" EXIT
