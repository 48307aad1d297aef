# Sourced by the scripts that run tests which show windows (the system's
# message boxes), before Wine first starts: an Xvfb display of this run's
# own, on a free number, stopped again when the script ends.
source "$(dirname "${BASH_SOURCE[0]}")/script-options.sh"
sourced_only
xvfb_pid=""
for display in $(seq 90 189); do
    [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ] && continue
    Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 </dev/null &
    xvfb_pid=$!
    for _ in $(seq 50); do
        [ -e "/tmp/.X11-unix/X$display" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ -e "/tmp/.X11-unix/X$display" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
        export DISPLAY=":$display"
        break
    fi
    xvfb_pid=""
done
if [ -n "$xvfb_pid" ]; then
    previous_exit_trap=$(trap -p EXIT | sed -e "s/^trap -- '//" -e "s/' EXIT\$//")
    trap "kill $xvfb_pid 2>/dev/null || true; ${previous_exit_trap:-true}" EXIT
else
    echo "xvfb-session: no display could be started; tests that show windows are skipped" >&2
fi
