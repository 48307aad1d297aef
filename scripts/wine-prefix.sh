# Sourced by the scripts that run Windows programs, from the top folder:
# wine_prefix_start TEMPLATE [no-window-manager] gives this run a Wine
# prefix of its own, made from TEMPLATE (the build's prefix, made once by
# scripts/wine-run.sh, which stays untouched), with its own persistent
# wineserver, and so its own Wine desktop on this run's DISPLAY (which,
# with no-window-manager, runs none: wine_prefix_without_window_manager).
# Runs side by side never share a server, so ending one ends none of
# another's processes. It exports WINEPREFIX, and WINE_RUN_TEMPLATE and
# WINE_RUN_PREFIX, by which scripts/wine-run.sh (and so ctest's emulator)
# takes the template's name to mean this run's prefix.
#
# The run's folder, beside the template (build/windows/wine-runs/ID), or in
# KVX_WINE_RUNS when it names a folder (a suite's, for its tests' runs:
# scripts/test.sh), holds the prefix: copies of the registry files, drive_c
# hard-linked to the template's (Wine writes none of its files in place),
# dosdevices of its own.
# Made in about 0.1 s; its first program starts in about 1 s, as the
# template's does, since .update-timestamp is copied and Wine sees no
# update to make (wineboot's update would take some 10 s); stopping its
# server and waiting for it takes about 0.8 s at the end.
#
# What Wine does here (Wine 8), which this rests on:
# - a wineserver belongs to one prefix folder (its socket is named after
#   the folder's device and inode), so a new folder is a new server, and
#   `wineserver -k` with WINEPREFIX the run's own ends that run's only;
# - the desktop (explorer.exe /desktop) belongs to the server and keeps the
#   display of the first program that needed one, so each run's display
#   goes with its own server;
# - a SIGTERM ends a Windows program at once, unseen; a SIGINT becomes a
#   console control event only once the program's handler is in place;
# - Wine's services (services.exe, winedevice.exe, explorer.exe) are
#   started by the first program and live as long as the server;
# - the server saves the registry files as it ends, by writing new ones, so
#   they are copied, never linked; drive_c is not written in place;
# - the server reads the registry files once, as it starts;
# - winex11 leaves a top-level window with a caption (a message box) to the
#   window manager, and as it hides one, waits up to 2 s for the manager to
#   say the window is withdrawn; on a display without a manager (the tests'
#   Xvfb) every box so costs 2 s, unless the X11 driver's Managed is N.
# wine_prefix_watch PID names a process of the run's that
# must end with it (kept in the folder's pids file with its start time:
# scripts/process-identity.sh). At the script's exit
# wine_prefix_end stops the run's server (WINEPREFIX the run's own only) and
# removes the folder; should the script be killed, a reaper in a session of
# its own, waiting for the script's PID to vanish, does the same.

# Its folder, taken as it is sourced.
if [[ ${BASH_SOURCE[0]} == */* ]]; then wine_prefix_scripts=${BASH_SOURCE[0]%/*}; else wine_prefix_scripts=.; fi
source "$wine_prefix_scripts/script-options.sh"
sourced_only
source "$wine_prefix_scripts/own-folder.sh"
source "$wine_prefix_scripts/process-identity.sh"

wine_prefix_start() {
    local template=$1 runs=${KVX_WINE_RUNS:-${1%/*}/wine-runs}
    "$wine_prefix_scripts/wine-run.sh" "$template"
    mkdir -p "$runs"
    own_folder wine_run_folder "$runs"
    local prefix=$wine_run_folder/prefix
    : >"$wine_run_folder/pids"
    wine_prefix_copy "$template" "$prefix"
    [ "${2:-}" != no-window-manager ] || wine_prefix_without_window_manager "$prefix"
    export WINEPREFIX=$prefix WINEDEBUG=-all WINE_RUN_TEMPLATE=$template WINE_RUN_PREFIX=$prefix
    # The reaper first, then the server and the first program (which starts
    # Wine's own services), each in a session of its own: a signal to the
    # script's process group (Ctrl-C at a terminal, timeout's SIGTERM) is for
    # the script, which passes it on in order; Wine must not die first.
    # The reaper ends the run's Wine before the processes watched (a line's
    # end hangs up a pty the server may hold as its terminal), and does it
    # all under a lock on the run's folder, which run-scenario.sh's own
    # reaper takes too: a wineserver started in a prefix that is being
    # removed writes its socket's name into it again, and the folder stays.
    # A process watched is ended only while it is still the one watched.
    setsid bash -c '
        source "$3/process-identity.sh"
        tail --pid="$1" -f /dev/null
        exec 9<"$2" || exit 0
        flock 9
        [ -d "$2" ] || exit 0
        WINEPREFIX="$2/prefix" wineserver -k >/dev/null 2>&1
        WINEPREFIX="$2/prefix" wineserver -w >/dev/null 2>&1
        while read -r pid start; do
            still_running "$pid" "$start" || continue
            kill -TERM -- "-$pid" 2>/dev/null
            kill -TERM "$pid" 2>/dev/null
        done <"$2/pids"
        rm -rf "$2"' wine-prefix-reaper "$$" "$wine_run_folder" "$wine_prefix_scripts" </dev/null >/dev/null 2>&1 &
    wine_prefix_reaper=$!
    setsid wineserver -p </dev/null >/dev/null 2>&1
    setsid "$wine_prefix_scripts/wine-run.sh" "$prefix" cmd /c exit </dev/null >/dev/null 2>&1 || true
}

# wine_prefix_copy TEMPLATE PREFIX: the copy alone (the tests make theirs so).
wine_prefix_copy() {
    mkdir "$2"
    # Under the template's lock, shared: never while it is being made. In a
    # session of its own, so that a stop waits the moment it takes: a copy cut
    # short would leave a cp behind, still linking into the folder as it is
    # removed.
    setsid -w flock -s "$1.lock" sh -c 'cp -a "$1"/*.reg "$1"/.update-timestamp "$1"/.made "$1"/dosdevices "$2"/ &&
        { [ ! -e "$1/wineserver" ] || cp -a "$1/wineserver" "$2"/; } && cp -al "$1/drive_c" "$2/drive_c"' \
        copy "$1" "$2"
}

# wine_prefix_without_window_manager PREFIX: the windows of a copied PREFIX
# left to no window manager, for a display that has none; before the
# prefix's server starts. Never on the template, whose windows a person may
# see on a desktop that has one (scripts/run-main.sh -w).
wine_prefix_without_window_manager() {
    printf '\n[Software\\\\Wine\\\\X11 Driver]\n"Managed"="N"\n' >>"$1/user.reg"
}

wine_prefix_watch() { if process_identity "$1"; then echo "$REPLY" >>"$wine_run_folder/pids"; fi; }

wine_prefix_end() {
    [ -n "${wine_run_folder:-}" ] && [ -d "$wine_run_folder" ] || return 0
    # Its server gone too before the folder goes: it saves the registry as it ends.
    WINEPREFIX="$wine_run_folder/prefix" wineserver -k >/dev/null 2>&1 || true
    WINEPREFIX="$wine_run_folder/prefix" wineserver -w >/dev/null 2>&1 || true
    rm -rf "$wine_run_folder"
    [ -z "${wine_prefix_reaper:-}" ] || kill "$wine_prefix_reaper" 2>/dev/null || true
}
